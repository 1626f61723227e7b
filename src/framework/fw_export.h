/*
 * Marks classes to stay visible outside the framework's shared library.
 */
#pragma once
#define QRV_FW_EXPORT __attribute__((visibility("default")))
