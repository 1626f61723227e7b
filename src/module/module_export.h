/*
 * Keeps marked symbols visible outside the library, whatever its default visibility.
 */
#pragma once
#define QRV_MODULE_EXPORT __attribute__((visibility("default")))
