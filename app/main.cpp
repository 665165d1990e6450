// Entry of Quenvard Monitor.

#include <QApplication>
#include <cstdlib>

#include "app/action_guard.h"
#include "app/app_icon.h"
#include "app/form1.h"

int main(int argc, char* argv[])
{
    // The arguments as given, before the toolkit takes its own options.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    // Without a display the whole program runs on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(app::applicationIcon());
    app::runGuarded(nullptr, [&] {
        app::TForm1 form(arguments);
        app::runGuarded(&form, [&] { form.FormCreate(); });
        if (form.endsAtStartup()) return;
        form.show();
        application.exec();
    });
    return 0;
}
