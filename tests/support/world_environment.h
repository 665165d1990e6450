#pragma once
// A world of its own for a program a test or benchmark starts, made as
// tests/support/world.env says (the file tests/run-in-world.sh reads too).

#include <QProcessEnvironment>
#include <QString>

namespace testing_support {

// Makes the world's folders under `world` and returns `base` pointed at
// them. Ends the program when the world's definition cannot be read: a
// program started without its world would reach the machine's store.
QProcessEnvironment worldEnvironment(const QString& world,
                                     QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

}  // namespace testing_support
