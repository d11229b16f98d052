#pragma once

#include "app/MprisService.hpp"

namespace lumo {

namespace tk {
class Application;
}

// The desktop's media controls as the application's own actions: each request goes through
// the action table (app/AppActions.hpp) like a click or a key, and is carried out when the
// table says, reading the radio's state then.
MprisControls desktopActions(tk::Application& app);

}  // namespace lumo
