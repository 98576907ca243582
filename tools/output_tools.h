// The tools that produce pictures: render_preview (one screen, scaled down,
// returned as a JPEG image item) and export (every screen of the chosen
// groups at full size, written as PNG or JPEG files into a folder; JPEGs at
// the call's "quality", else the project's jpegQuality, which the result's
// last line names).
//
// Neither tool changes or saves the project; both load the package afresh on
// every call. export writes each file atomically and reports progress after
// each one; files written before a failure stay where they are. Once every
// file is written, it removes from each group's folder the files of that
// group's naming that an earlier export wrote and this one did not (those
// of screens since removed, or of the other format); a failed or cancelled
// export removes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool.h"
#include "project/model.h"

namespace panelora {

// render_preview, export: in catalogue order.
std::vector<Tool> outputTools();

// The export file name of screen `position` (counted from 0) of `group`:
// "<project>_<platform>_<group>_<width>x<height>_<NN>.<png|jpg>", blanks in
// the group's name turned into "-", the number zero-padded to two digits,
// and every "/" and ":" turned into "-".
std::string exportFileName(const std::string& projectName, const ScreenGroup& group, std::size_t position,
                           ExportFormat format);

// True for the names exportFileName gives `group` of `projectName`, at any
// position and in either format: the group's
// "<project>_<platform>_<group>_<width>x<height>_", then a number from 1
// written as exportFileName writes it (01 to 99, then 100, 101, ...), then
// ".png" or ".jpg". Other names, however close ("_001.png", "_1.png",
// "_01.PNG", "_01.png.bak"), are not.
bool isExportFileName(std::string_view fileName, const std::string& projectName, const ScreenGroup& group);

// The subfolder of a group in a many-group export: "<platform> - <group>",
// with every "/" and ":" turned into "-".
std::string exportFolderName(const ScreenGroup& group);

}  // namespace panelora
