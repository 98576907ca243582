#include "server/instructions.h"

namespace panelora {

const std::string& instructionsText() {
  static const std::string text =
      "Panelora designs App Store, Mac App Store and Google Play screenshots: a background, a top and a "
      "bottom caption, and an app screenshot with rounded corners and a shadow, rendered at the exact "
      "store sizes.\n"
      "\n"
      "Typical workflow:\n"
      "1. create_project (or describe_project for an existing one). A project holds groups; each group "
      "has one canvas size (e.g. iOS Screenshots 1320\u00D72868, Android Feature Graphic 1024\u00D7500) "
      "and a list of screens.\n"
      "2. list_devices, then capture_device for each app screen you want (the user's app must already be "
      "on that screen; you can't tap in the simulator through these tools). Or use image files the user "
      "gives you.\n"
      "3. add_screen for each screenshot with a short benefit headline (top_text, 2\u20136 words) and an "
      "optional bottom_text. Style the first screen, then new screens in the group copy its look.\n"
      "4. render_preview to look at the result and fix text that wraps badly, low contrast, and so on.\n"
      "5. update_screen with \"group\" set to restyle every screen in a group at once.\n"
      "6. copy_group to make the same set in another language, size or platform in one call (other captions "
      "and screenshots per screen), then check_project to see what a store would refuse or what looks "
      "wrong, with what fixes it.\n"
      "7. export to a folder; open_in_app lets the user fine-tune it in Panelora.\n"
      "\n"
      "Sizes: caption sizes, blur and shadow offsets are percentages of the canvas's shorter side; "
      "offsets of the text and screenshot are percentages of the canvas height. Colors are hex strings "
      "like \"#1E3A8A\" or \"#00000080\" (with alpha). Ids can be shortened to their first 8 characters.\n"
      "Editing a finished set: update_screen with \"position\" moves a screen and with \"style_from\" gives "
      "it another screen's look; replace changes a text or a color everywhere; update_project sets the "
      "export format and JPEG quality.\n"
      "undo takes back the last change made through these tools (\"steps\" for several), images included.\n"
      "If the project is open in Panelora, the app reloads it after each change unless it has unsaved "
      "edits.";
  return text;
}

}  // namespace panelora
