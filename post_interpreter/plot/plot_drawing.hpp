// The drawing of a job's tool path as SVG: one layer per operation with its description,
// rapid moves dashed, feed moves solid, arcs as arcs (in the XY plane), drill holes as marked
// points (each reached by a rapid), the tool-change points, a Z colour scale and a scale bar
// in job units.
#pragma once

#include "plot/tool_path_model.hpp"

#include <string>

namespace kelv {

enum class plot_plane : std::uint8_t { xy, xz, yz };

std::string draw_plot(const plot_job& job, plot_plane plane);

} // namespace kelv
