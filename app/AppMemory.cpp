/*
 * Builds the settings store, the login keeper over a keyring, and the path by which a song notice
 * reaches the desktop. The song notifier hands its notices to a callback, which passes title,
 * artist and cover on to the notifications object. connect() then lends the controller plain
 * pointers, so this object has to live as long as the controller uses them.
 */
#include "app/AppMemory.hpp"

#include <QImage>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/DesktopNotifications.hpp"
#include "app/KeyringStore.hpp"
#include "app/LoginKeeper.hpp"
#include "app/SettingsStore.hpp"
#include "app/SongNotifier.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo {

AppMemory::AppMemory(const std::string& serviceAddress, std::shared_ptr<Scheduler> timers)
    : loginKeeper_(std::make_unique<LoginKeeper>(std::make_unique<KeyringStore>(serviceAddress))),
      notifications_(std::make_unique<DesktopNotifications>()) {
    if (const auto file = SettingsStore::defaultFile()) {
        settings_ = std::make_unique<SettingsStore>(*file);
        settings_->load();
    }
    // The song notifier's callback keeps this plain pointer. It stays valid because songNotifier_
    // is declared after notifications_ and is therefore destroyed first.
    DesktopNotifications* notifications = notifications_.get();
    // A notice's 下一首 is the next button's action, as the desktop's other controls are.
    notifications->setNextChosen([] {
        tk::Application::sharedApplication()->sendAction(std::string(action::Next), nullptr);
    });
    songNotifier_ = std::make_unique<SongNotifier>(
        [notifications](const SongNotice& notice) {
            notifications->show(notice.title, notice.artist,
                                notice.cover ? notice.cover->bitmap() : QImage());
        },
        std::move(timers));
}

AppMemory::~AppMemory() = default;

void AppMemory::connect(AppDelegate& controller) {
    controller.setMemory(settings_.get(), loginKeeper_.get(), songNotifier_.get());
}

}  // namespace lumo
