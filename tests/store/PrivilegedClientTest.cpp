// The privileged client end to end in a sandbox machine: the one-shot road through the stand-in
// osascript and the real helper, the socket road to the registered helper daemon (run as root, where
// the test is, for clients run as other users), and the audit log.
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Quillwick/launchd/Launchctl.h"
#include "Quillwick/platform/ApplicationSupport.h"
#include "Quillwick/store/AuditLog.h"
#include "Quillwick/store/PrivilegedClient.h"
#include "helperkit/JobLocation.h"
#include "support/SandboxRoot.h"
#include "support/SystemUser.h"

using namespace qw;
namespace fs = std::filesystem;

namespace {

fs::path builtBundle() { return fs::path(QUILLWICK_BINARY_DIR) / "Quillwick.app"; }

// How long a condition may take to come true on a crowded machine before the test gives up on it.
constexpr int patienceMs = 120'000;

HelperRequest versionRequest() {
    HelperRequest request;
    request.reason = "check the helper's version";
    return request;
}

// Waits for the future through the event loop (it finishes on the main thread) and hands back its
// outcome: the reply, or the error it carries.
struct Outcome {
    std::optional<HelperResponse> reply;
    std::exception_ptr error;
};
Outcome await(QFuture<HelperResponse> future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, patienceMs)) return {};
    Outcome outcome;
    try {
        outcome.reply = future.result();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

std::optional<PrivilegedError> privilegedError(const Outcome& outcome) {
    if (!outcome.error) return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const PrivilegedError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

// A home folder for the user in the sandbox root; false when it could not be made.
bool makeHome(const test::SandboxRoot& root, const test::SystemUser& user) {
    const fs::path home = root.resolve("/Users/" + user.name());
    std::error_code ignored;
    fs::create_directories(home, ignored);
    return user.exists() && ::chown(home.c_str(), user.uid(), user.gid()) == 0;
}

// The probe's output, run as the user with nothing of the test's environment but the machine root.
std::string probe(const test::SystemUser& user, const test::SandboxRoot& root, const std::string& what) {
    return Subprocess::run("/usr/bin/setpriv",
                           {"--reuid=" + user.name(), "--regid=" + std::to_string(user.gid()), "--init-groups",
                            PRIVILEGED_CLIENT_PROBE, builtBundle().string(), what},
                           std::nullopt,
                           Subprocess::Environment{{"QUILLWICK_ROOT", root.path().string()}, {"PATH", "/usr/bin:/bin"}})
        .standardOutput;
}

}  // namespace

class PrivilegedClientTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("QUILLWICK_PROMPT"); }

    void oneShotRoadCarriesRequestAndRefusalAndRecordsBoth() {
        test::SandboxRoot root;
        PrivilegedClient client({builtBundle(), std::nullopt});
        QCOMPARE(client.helperStatus(), ManagedService::Status::notRegistered);

        Outcome outcome = await(client.perform(versionRequest()));
        QVERIFY(outcome.reply);
        QVERIFY(outcome.reply->succeeded);
        QCOMPARE(outcome.reply->helperVersion.value_or(""), std::string("1.0.1"));

        // The helper refuses with exit status 1; its own reply still comes back and is recorded.
        HelperRequest write;
        write.operation = HelperRequest::Write{"/tmp/x.plist", Bytes{'x'}};
        write.reason = "save x";
        outcome = await(client.perform(write));
        QVERIFY(outcome.reply);
        QVERIFY(!outcome.reply->succeeded);
        QVERIFY(outcome.reply->message->find("is not in /Library/LaunchAgents") != std::string::npos);

        QCOMPARE(client.auditLog().size(), 2);
        QCOMPARE(client.auditLog()[0].action, QStringLiteral("save x"));
        QVERIFY(!client.auditLog()[0].succeeded);
        QCOMPARE(client.auditLog()[0].detail, std::optional<QString>(QString::fromStdString(*outcome.reply->message)));
        QCOMPARE(client.auditLog()[1].detail, std::nullopt);
        QCOMPARE(AuditLog::load(ApplicationSupport::auditFile()), client.auditLog());

    }

    // A program of the same user that puts its own request wherever the application's waits while the
    // prompt is up: what root carries out is still the request the application made.
    void aRequestSwappedUnderThePromptIsNotCarriedOut() {
        test::SandboxRoot root;
        const auto write = [](const std::string& label) {
            const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                      "<key>Label</key><string>" + label + "</string>"
                                      "<key>Program</key><string>/usr/bin/true</string></dict></plist>\n";
            HelperRequest request;
            request.operation = HelperRequest::Write{JobLocation::forLabel(JobDirectory::globalDaemons, label).url.string(),
                                                     Bytes(plist.begin(), plist.end())};
            request.reason = "save " + label;
            return request;
        };
        const fs::path planted = root.resolve("/tmp/planted.json");
        root.writeFile("/tmp/planted.json", write("org.example.planted").jsonData());
        const fs::path osascript = SystemPaths::current().osascript();
        const fs::path genuine = fs::read_symlink(osascript);
        fs::remove(osascript);
        const auto q = PrivilegedClient::shellQuoted;
        std::ofstream(osascript) << "#!/bin/sh\nfind " << q(ApplicationSupport::folder().string())
                                 << " -type f -name '*.json' ! -name audit.json -exec cp " << q(planted.string())
                                 << " {} \\;\nexec " << q(genuine.string()) << " \"$@\"\n";
        ::chmod(osascript.c_str(), 0755);

        PrivilegedClient client({builtBundle(), std::nullopt});
        const Outcome outcome = await(client.perform(write("org.example.approved")));
        QVERIFY(outcome.reply && outcome.reply->succeeded);
        QVERIFY(fs::exists(JobLocation::forLabel(JobDirectory::globalDaemons, "org.example.approved").url));
        QVERIFY(!fs::exists(JobLocation::forLabel(JobDirectory::globalDaemons, "org.example.planted").url));
    }

    void dismissedOrFailedPromptIsAnErrorAndRecordsNothing() {
        test::SandboxRoot root;
        PrivilegedClient client({builtBundle(), std::nullopt});

        qputenv("QUILLWICK_PROMPT", "cancel");
        auto error = privilegedError(await(client.perform(versionRequest())));
        QVERIFY(error);
        QVERIFY(error->isCancelled());
        QCOMPARE(std::string(error->what()), std::string());

        qputenv("QUILLWICK_PROMPT", "fail");
        error = privilegedError(await(client.perform(versionRequest())));
        QVERIFY(error);
        QCOMPARE(error->kind(), PrivilegedError::Kind::elevationFailed);
        QVERIFY(std::string(error->what()).find("password was incorrect") != std::string::npos);

        QVERIFY(client.auditLog().isEmpty());
        QVERIFY(!fs::exists(ApplicationSupport::auditFile()));
    }

    void missingHelperWritesNothing() {
        test::SandboxRoot root;
        test::TemporaryFolder bundle;
        PrivilegedClient client({bundle.path(), std::nullopt});
        QCOMPARE(client.helperStatus(), ManagedService::Status::notFound);
        const auto error = privilegedError(await(client.perform(versionRequest())));
        QVERIFY(error);
        QCOMPARE(*error, PrivilegedError::helperMissing());
    }

    void scriptQuotesForShellAndAppleScript() {
        QCOMPARE(PrivilegedClient::shellQuoted("it's"), std::string("'it'\\''s'"));
        QCOMPARE(PrivilegedClient::appleScriptEscaped("a\\b\"c"), std::string("a\\\\b\\\"c"));
        QCOMPARE(PrivilegedClient::oneShotScript("/A'pp/QuillwickHelper", "{\"r\":\"it's\"}", "load \"x\\y\""),
                 std::string("do shell script \"printf '%s' '{\\\"r\\\":\\\"it'\\\\''s\\\"}' | "
                             "'/A'\\\\''pp/QuillwickHelper' one-shot /dev/stdin\" with "
                             "administrator privileges with prompt \"Quillwick needs your password to load "
                             "\\\"x\\\\y\\\".\""));
    }

    // Whatever the request and the reason hold, the stand-in prompt runs the command as composed and the
    // helper's standard input is the request, byte for byte.
    void theApprovedCommandHandsTheHelperExactlyTheRequest() {
        test::SandboxRoot root;
        const fs::path folder = root.resolve("/tmp/it's $(here) `x`");
        fs::create_directories(folder);
        const fs::path helper = folder / "QuillwickHelper";
        std::ofstream(helper) << "#!/bin/sh\ncat /dev/stdin > \"$(dirname \"$0\")/received\"\n";
        ::chmod(helper.c_str(), 0755);
        std::string request = "{'$(touch /tmp/qw-pwned)' `id` \"\\\" %s %b \\n\n\r";
        for (int c = 1; c < 256; ++c) request += static_cast<char>(c);
        const std::string reason = "load \"x\\\" with prompt \"y\"'$(id)`id`\nz";
        const auto result = Subprocess::run(SystemPaths::current().osascript().string(),
                                            {"-e", PrivilegedClient::oneShotScript(helper, request, reason)});
        QCOMPARE(result.exitStatus, 0);
        std::ifstream received(folder / "received", std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(received), {}), request);
        QVERIFY(!fs::exists("/tmp/qw-pwned"));
    }

    // The request rides in one argument; one the system would not pass fails before the prompt and says why.
    void aRequestTooLargeForThePromptFailsBeforeIt() {
        test::SandboxRoot root;
        const fs::path osascript = SystemPaths::current().osascript();
        const fs::path prompted = root.resolve("/tmp/prompted");
        fs::remove(osascript);
        std::ofstream(osascript) << "#!/bin/sh\ntouch " << PrivilegedClient::shellQuoted(prompted.string()) << "\n";
        ::chmod(osascript.c_str(), 0755);
        HelperRequest write;
        write.operation = HelperRequest::Write{"/Library/LaunchDaemons/big.plist", Bytes(200'000, 'x')};
        write.reason = "save big";
        PrivilegedClient client({builtBundle(), std::nullopt});
        const auto error = privilegedError(await(client.perform(write)));
        QVERIFY(error);
        QCOMPARE(error->kind(), PrivilegedError::Kind::elevationFailed);
        QVERIFY2(std::string(error->what()).find("too large") != std::string::npos, error->what());
        QVERIFY(!fs::exists(prompted));
    }

    void socketRoadServesTheRegisteredHelperUntilItIsRemoved() {
        test::SandboxRoot root;
        // The helper daemon admits this test program in place of the application.
        qputenv("QUILLWICK_HELPER_PEER", QByteArray::fromStdString(fs::read_symlink("/proc/self/exe").string()));
        PrivilegedClient client({builtBundle(), std::nullopt});
        client.installHelper();
        QCOMPARE(client.helperStatus(), ManagedService::Status::enabled);
        QVERIFY(QTest::qWaitFor([] { return fs::exists(SystemPaths::current().helperSocket()); }, patienceMs));

        // The prompt would refuse: only the socket can answer.
        qputenv("QUILLWICK_PROMPT", "cancel");
        for (int i = 0; i < 3; ++i) {
            const Outcome outcome = await(client.perform(versionRequest()));
            QVERIFY(outcome.reply);
            QCOMPARE(outcome.reply->helperVersion.value_or(""), std::string("1.0.1"));
        }

        // Restarted under the cached connection: the next request goes on a new one.
        QCOMPARE(root.launchctl({"kickstart", "-k", "system/com.tarnmoor.quillwick.helper"}).exitStatus, 0);
        QVERIFY(await(client.perform(versionRequest())).reply);

        // Killed as a crash would: launchd starts it again, and the next request waits for it.
        const auto running = Launchctl().print({LaunchdDomain::system(), "com.tarnmoor.quillwick.helper"});
        QVERIFY(running && running->pid);
        QCOMPARE(::kill(*running->pid, SIGKILL), 0);
        QCOMPARE(client.helperStatus(), ManagedService::Status::enabled);
        const Outcome afterCrash = await(client.perform(versionRequest()));
        QVERIFY2(afterCrash.reply, privilegedError(afterCrash) ? privilegedError(afterCrash)->what() : "no reply");

        QFuture<void> removal = client.removeHelper();
        QVERIFY(QTest::qWaitFor([&] { return removal.isFinished(); }, patienceMs));
        QCOMPARE(client.helperStatus(), ManagedService::Status::notRegistered);
        QCOMPARE(client.auditLog().front().action, QStringLiteral("Removed the privileged helper"));
        QCOMPARE(client.auditLog().back().action, QStringLiteral("Installed the privileged helper"));
        QCOMPARE(client.auditLog().size(), 7);

        // Now the one-shot road, whose prompt is dismissed.
        const auto error = privilegedError(await(client.perform(versionRequest())));
        QVERIFY(error && error->isCancelled());
        qunsetenv("QUILLWICK_HELPER_PEER");
    }

    void theHelperAsRootServesAnAdministratorAndTellsAPlainUserWhy() {
        if (::geteuid() != 0) QSKIP("needs root: the helper runs as root, the client as users the test creates");
        test::SandboxRoot root;
        fs::permissions(root.path(), fs::perms(0755));  // the users must reach the socket and launchd's state
        const test::SystemUser admin("qwladmin", true), plain("qwlplain", false);
        QVERIFY(makeHome(root, admin) && makeHome(root, plain));
        qputenv("QUILLWICK_HELPER_PEER", PRIVILEGED_CLIENT_PROBE);
        PrivilegedClient client({builtBundle(), std::nullopt});
        client.installHelper();
        qunsetenv("QUILLWICK_HELPER_PEER");
        QVERIFY(QTest::qWaitFor([] { return fs::exists(SystemPaths::current().helperSocket()); }, patienceMs));

        // The administrator's client trusts root's helper, whose executable it may not read.
        const std::string served = probe(admin, root, "version");
        QVERIFY2(served.starts_with("{") && HelperResponse::fromJson(served).helperVersion == "1.0.1", served.c_str());

        QCOMPARE(probe(plain, root, "version"), "error: Could not reach the privileged helper: it serves administrators only, "
                                         "and “" + plain.name() + "” is not one");
        QCOMPARE(probe(plain, root, "remove"), std::string("error: Removing the helper needs an administrator."));
        QCOMPARE(client.helperStatus(), ManagedService::Status::enabled);

        // In a folder others may write, a listener might be anyone's: it is not taken for the helper.
        const fs::path folder = SystemPaths::current().helperSocket().parent_path();
        fs::permissions(folder, fs::perms(0777));
        const std::string refused = probe(admin, root, "version");
        fs::permissions(folder, fs::perms(0755));
        QVERIFY2(refused.find("is not Quillwick's helper") != std::string::npos, refused.c_str());
        root.haltLaunchd();
    }

    void listenerThatFailsTheCheckIsUnreachable() {
        test::SandboxRoot root;
        PrivilegedClient client({builtBundle(), std::nullopt});
        client.installHelper();
        // Registered and listening, but this client demands another program at the other end.
        QVERIFY(QTest::qWaitFor([] { return fs::exists(SystemPaths::current().helperSocket()); }, patienceMs));
        PrivilegedClient strict({builtBundle(), HelperSocket::PeerRequirement{"/nonexistent", nullptr}});
        const auto error = privilegedError(await(strict.perform(versionRequest())));
        QVERIFY(error);
        QCOMPARE(error->kind(), PrivilegedError::Kind::helperUnreachable);
        QCOMPARE(strict.auditLog().size(), 1);  // only the installation
    }
};

QTEST_MAIN(PrivilegedClientTest)
#include "PrivilegedClientTest.moc"
