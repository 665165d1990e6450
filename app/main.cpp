// Entry of Quenvard Monitor.

#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>

#include "app/error_barrier.h"
#include "app/app_icon.h"
#include "app/form1.h"

int main(int argc, char* argv[])
{
    // The arguments as given, before the toolkit takes its own options.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    // Without a display the whole program runs on the offscreen platform.
    const bool chosenPlatform = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!chosenPlatform && noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
    // An X display that cannot be reached (gone, or not ours) falls back to
    // the offscreen platform too: the watch must run, not abort. The
    // toolkit's own lines about it are replaced by one of ours.
    const bool xDisplayOnly = !chosenPlatform && !noDisplay && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (xDisplayOnly) {
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.warning=false\nqt.qpa.plugin.warning=false"));
    }

    QApplication application(argc, argv);
    if (xDisplayOnly) {
        QLoggingCategory::setFilterRules(QString());
        qunsetenv("QT_QPA_PLATFORM");  // programs started from here choose their own
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            std::fprintf(stderr, "Quenvard Monitor: the display %s cannot be reached; running without a window (offscreen)\n",
                         qgetenv("DISPLAY").constData());
    }
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(app::applicationIcon());
    app::runCatchingErrors(nullptr, [&] {
        app::TForm1 form(arguments);
        app::runCatchingErrors(&form, [&] { form.FormCreate(); });
        if (form.endsAtStartup()) return;
        form.show();
        application.exec();
    });
    return 0;
}
