/*
 * Gives the silent abort a fixed text, needing no allocation.
 */
#include "framework/services/abort.h"

namespace qrv::fw {

const char* Abort::what() const noexcept
{
    return "operação interrompida";
}

} // namespace qrv::fw
