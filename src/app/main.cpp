/*
 * Hands the command line to runApplication and returns its exit code.
 */
#include "AppMain.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrimvalePlugin)

int main(int argc, char* argv[]) {
    return brimvale::runApplication(argc, argv);
}
