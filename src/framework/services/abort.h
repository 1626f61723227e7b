#pragma once
#include "framework/fw_export.h"

#include <exception>

namespace qrv::fw {

// The silent abort: stops the current operation without showing anything. MensErro throws it after
// the user has seen the message; the guard swallows it.
class QRV_FW_EXPORT Abort : public std::exception {
public:
    const char* what() const noexcept override;
};

} // namespace qrv::fw
