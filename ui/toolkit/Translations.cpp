#include "ui/toolkit/Translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace lumo::tk {

namespace {

// Qt's translations of its base modules are named after them and the language.
constexpr const char* kQtBaseTranslation = "qtbase_";

}  // namespace

bool installTranslations(const std::string& language) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Owned by the application object, so that it goes when the application does.
    auto* translator = new QTranslator(app);
    if (!translator->load(
            QString::fromLatin1(kQtBaseTranslation) + QString::fromStdString(language),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace lumo::tk
