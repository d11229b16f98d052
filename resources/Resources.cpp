#include "resources/Resources.hpp"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside
// namespace lumo.
static void initLumoImages() {
    Q_INIT_RESOURCE(lumo_images);
    Q_INIT_RESOURCE(lumo_images_2x);
}

namespace lumo {

void initResources() {
    static const bool done = (initLumoImages(), true);
    (void)done;
}

}  // namespace lumo
