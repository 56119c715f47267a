#include "AppMain.h"
#include "AppServices.h"
#include "RootView.h"
#include "TestScript.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrimvalePlugin)

// Brimvale with the end-to-end run's action script: the same program, plus the script named by its
// environment. Only the tests build it; the installed program reads no such variable.
int main(int argc, char* argv[]) {
    return brimvale::runApplication(argc, argv, [](QQuickWindow& window, brimvale::AppServices& services) {
        if (auto* script = brimvale::TestScript::fromEnvironment(window, services.root(), &services))
            script->start();
    });
}
