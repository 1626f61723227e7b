/*
 * Gives marked classes and functions default symbol visibility, whether or not QRV_CORE_BUILD is
 * defined.
 */
#pragma once
#if defined(QRV_CORE_BUILD)
#define QRV_CORE_EXPORT __attribute__((visibility("default")))
#else
#define QRV_CORE_EXPORT __attribute__((visibility("default")))
#endif
