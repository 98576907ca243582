/*
 * Takes a project back over its latest changes. undo loads the package and its history, asks
 * undoableSteps which steps still apply to the document on disk, and picks the step as far back as
 * "steps" says. The stored document is read and parsed before the first write; then held images
 * are put back, the document is saved, and only after that is the history shortened. This order
 * keeps the step available until the restored project is on disk.
 */
#include "tools/undo.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/paths.h"
#include "project/history.h"
#include "project/package.h"
#include "project/project_json.h"
#include "tools/project_access.h"

namespace panelora {
namespace {

// The "steps" argument: a whole number from 1; 1 when absent.
std::size_t stepCount(const Arguments& arguments) {
  const std::optional<double> steps = arguments.number("steps");
  if (!steps) return 1;
  // Written as !(x >= 1) so that NaN is refused too, as every comparison with it is false. The
  // upper limit keeps the cast below defined: 1e300 equals its own floor but doesn't fit a size_t.
  if (!(*steps >= 1) || *steps != std::floor(*steps) || *steps > 1e6)
    throw ToolError("\"steps\" must be a whole number from 1.");
  return static_cast<std::size_t>(*steps);
}

// "update_screen of 14:05:12", with the date when it was not today.
std::string stepText(const HistoryStep& step, const std::string& now) {
  // A time reads "2025-03-14 14:05:12": the first 10 characters are the date, and substr(11) skips
  // the date and the space. The length check keeps substr from throwing on a shorter text.
  const bool today = step.time.size() > 10 && step.time.compare(0, 10, now, 0, 10) == 0;
  return (step.tool.empty() ? std::string("a change") : step.tool) + " of " +
         (today ? step.time.substr(11) : step.time);
}

std::string changes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " change" : " changes");
}

ToolResult undo(const Arguments& arguments, ToolContext& context) {
  const std::string location = projectLocation(arguments, context);
  const std::size_t count = stepCount(arguments);
  ProjectPackage package = loadProject(context.files, location);
  const std::string name = lastPathComponent(location);
  History history = readHistory(context.files, location);

  bool changedOutside = false;
  // Holds indexes into history.steps, newest first. The fingerprint of the bytes just loaded ties
  // the history to the document on disk, and changedOutside tells whether a save from elsewhere
  // limits how far back it goes.
  const std::vector<std::size_t> undoable =
      undoableSteps(history, documentFingerprint(package.origin->jsonBytes), changedOutside);
  if (undoable.empty()) {
    if (changedOutside) {
      throw ToolError(changedOnDiskMessage(location) +
                      " Undo does not go back past a save by another app (the design app); the undo history "
                      "is kept.");
    }
    return textResult("Nothing to undo: " + name + " has no change made through these tools to go back to.");
  }
  // Asking for too many steps undoes none of them, rather than as many as there are.
  if (count > undoable.size()) {
    throw ToolError("Only " + changes(undoable.size()) + " can be undone" +
                    (changedOutside ? ": before them " + name + " was saved by another app" : "") +
                    "; nothing was undone.");
  }

  // A step stores the document from before its change, so only the oldest one undone is needed:
  // for 3 steps that is undoable[2], and the two newer documents aren't read.
  const HistoryStep& target = history.steps[undoable[count - 1]];
  const std::string now = historyTime(context.clock.localNow());
  std::optional<std::string> bytes = readStepDocument(context.files, location, target);
  Project restored;
  // The throw inside the try is deliberate: a missing file and one that doesn't parse end in the
  // same message, which names the step.
  try {
    if (!bytes) throw ToolError("its file is missing or changed");
    restored = readProjectJson(*bytes);
  } catch (const ToolError& error) {
    throw ToolError(name + ": the undo history of " + stepText(target, now) + " is damaged (" +
                    error.message() + "); nothing was undone.");
  }

  // Used twice: to fetch held images before the save, so that the restored document finds them,
  // and later by writeHistory.
  const std::set<std::string> images = referencedImageNames(restored);
  for (const std::string& image : images)
    if (history.held.contains(image)) restoreHeldImage(context.files, location, image);
  package.project = std::move(restored);
  saveProject(context.files, package, location);

  std::string text = "Undid ";
  if (count > 1) text += changes(count) + ": ";
  // Joins with commas and a final "and", as in "a, b and c".
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " and " : ", ";
    text += stepText(history.steps[undoable[i]], now);
  }
  text += ".\n";
  const std::size_t left = undoable.size() - count;
  // Inserts the word right after the digits: "22 changes" becomes "22 earlier changes".
  text += left == 0 ? std::string("Nothing more to undo.")
                    : changes(left).insert(std::to_string(left).size(), " earlier") + " can still be undone.";

  // The undone steps go once the document no longer needs them; should the
  // history fail to be written now, they are found out of effect later.
  history.steps.resize(undoable[count - 1]);
  // The project is already saved, so an error here would wrongly tell the caller that nothing was
  // undone.
  try {
    writeHistory(context.files, location, history, images);
  } catch (const ToolError&) {
  }
  return textResult(text);
}

}  // namespace

Tool undoTool() {
  return Tool{
      .name = "undo",
      .description =
          "Puts a project (document and images) back to what it was before its last change made with these "
          "tools; \"steps\" goes back more changes at once. Says which changes it undid (tool and time). The "
          "package keeps the last 30 changes; a project saved since by the design app is not undone.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"steps", integerProperty("How many changes to undo, newest first. Default: 1.")},
          },
          {"project"}),
      .run = undo,
      .title = "Undo",
      // Overwrites the project with an earlier state; a repeat undoes one change more.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = false},
  };
}

}  // namespace panelora
