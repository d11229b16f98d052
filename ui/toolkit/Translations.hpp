#pragma once

#include <string>

namespace lumo::tk {

// Makes Qt's own words (the names of keys in the menu, a text field's context menu) those
// of the interface's language, such as "zh_CN", from Qt's installed translations. Once per
// run, after the QApplication is made; false when Qt has no translation for the language,
// which leaves Qt's words in English.
bool installTranslations(const std::string& language);

}  // namespace lumo::tk
