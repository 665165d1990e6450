#pragma once
// The program's own icon: a blue shield with a white keyhole, drawn at run
// time in the sizes a desktop asks for, so no image file has to ship.

#include <QIcon>

namespace app {

QIcon applicationIcon();

}  // namespace app
