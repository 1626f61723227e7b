/*
 * Keeps marked symbols visible to code outside the shared library.
 */
#pragma once
#define QRV_RPC_EXPORT __attribute__((visibility("default")))
