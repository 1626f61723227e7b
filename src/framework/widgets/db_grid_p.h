#pragma once
// Measures the grid's parts share (the grid's own sources only).

namespace qrv::fw::grid {
constexpr int kIndicatorWidth = 12;
constexpr int kEditButtonWidth = 16;
constexpr int kResizeMargin = 3;
constexpr int kMinColumnWidth = 8;
} // namespace qrv::fw::grid
