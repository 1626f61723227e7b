#pragma once

// Widths, in characters, of the stored text columns the evaluation screen's packets carry: the
// server's packet layouts and table specs and the client's data sets take them from here, and a
// test holds each against the width the database schema declares.
namespace qrv::core::width {

inline constexpr int CDEMPRESA = 2;
inline constexpr int CDCAND = 12;
inline constexpr int NMCANDI = 40;
inline constexpr int CDTESTE = 3;
inline constexpr int NMTESTE = 20;
inline constexpr int CDSITUCAND = 2;
inline constexpr int NMSITUCAND = 20;
inline constexpr int CDOPERADOR = 12;
inline constexpr int NMOPERADOR = 50;
inline constexpr int NRNTTESTCAND = 15;
inline constexpr int DSOBTESTCAND = 500;
inline constexpr int DSGRAUQUALIFIC = 100;
inline constexpr int DSGRAUQUACAN = 100;
inline constexpr int DSOBSAVACAND = 100;

} // namespace qrv::core::width
