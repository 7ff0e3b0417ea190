// The program Quillwick: the application object and its first main window. With
// `--screenshots <folder>` it saves pictures of its main views once the jobs are listed, and quits.
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include "Quillwick/app/QuillwickApp.h"
#include "Quillwick/app/Screenshots.h"
#include "Quillwick/ui/AccessibleToggles.h"
#include "helperkit/PeerRequirement.h"

namespace {

// A session without XDG_RUNTIME_DIR (root in a console, a container) made Qt warn at every start, then
// use a folder of its own. The same private folder, made or checked here, spares the warning; one that
// is not ours alone is left for Qt to refuse aloud.
void ensureRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
        return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/runtime-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    struct stat made {};
    if (lstat(folder.c_str(), &made) == 0 && S_ISDIR(made.st_mode) && made.st_uid == getuid() &&
        (made.st_mode & 0777) == 0700)
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: the helper serves only a process its own user cannot write into.
    qw::HelperSocket::sealProcess();
    ensureRuntimeFolder();
    QApplication application(argc, argv);
    QApplication::setOrganizationName("tarnmoor");
    QApplication::setApplicationName("Quillwick");
    QApplication::setApplicationDisplayName("Quillwick");
    QApplication::setDesktopFileName("com.tarnmoor.quillwick");
    // Main windows decide when the program ends, not the Settings or feedback window.
    QApplication::setQuitOnLastWindowClosed(false);
    qw::installAccessibleToggles();
    qw::QuillwickApp app;
    app.newMainWindow();
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf("--screenshots"); at >= 0 && at + 1 < arguments.size())
        qw::takeScreenshots(app, arguments.at(at + 1));
    return application.exec();
}
