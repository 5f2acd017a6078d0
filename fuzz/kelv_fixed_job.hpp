// The fixed header and tool-path texts the kelv targets run over: a tool change, rapid and
// feed moves, compensation, arcs across quadrants, a drilling cycle, a thread and M codes.
#pragma once

#include <string_view>

namespace kelv_fuzz {

// A header file: home point, tool record, speeds, clearance, approach, operation record, end
// point.
inline constexpr std::string_view fixed_header = "0 0 100\n"
                                                 "c 10 10 50 1\n"
                                                 "s 8000 600\n"
                                                 "z 50\n"
                                                 "r 0 0 5\n"
                                                 "n OP10\n"
                                                 "e 0 0 100\n";

// A tool-path file (CR LF line ends, as the CAM system writes them).
inline constexpr std::string_view fixed_tool_path = "G0 X10 Y10 Z5\r\n"
                                                    "G1 Z-2 F200\r\n"
                                                    "G41\r\n"
                                                    "G1 X60 F600\r\n"
                                                    "G3 X70 Y20 I60 J20 K-2 R10 Q3 E4\r\n"
                                                    "G1 Y50\r\n"
                                                    "G2 X50 Y40 I60 J50 K-2 R10 Q1 E3\r\n"
                                                    "G40 M9\r\n"
                                                    "T2 X0 Y0 Z50\r\n"
                                                    "G81 X10 Y10 Z-12 R2 P0 F150\r\n"
                                                    "G81 X60 Y10 Z-12 R2\\\r\n"
                                                    "G80\r\n"
                                                    "G33 X20 Z-10 A60 D0.5 I1 K1.5 U0.1 W0.2\r\n"
                                                    "M8\r\n"
                                                    "M30\r\n";

} // namespace kelv_fuzz
