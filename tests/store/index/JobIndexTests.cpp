#include "Quillwick/store/JobIndex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "support/SandboxRoot.h"

namespace qw {
namespace {

namespace fs = std::filesystem;

std::string plist(std::string_view body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") + std::string(body) +
           "</dict></plist>\n";
}

std::string labelled(std::string_view label, std::string_view more = "") {
    return plist("<key>Label</key><string>" + std::string(label) + "</string>" + std::string(more));
}

void put(const fs::path& path, std::string_view contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

fs::path write(JobDirectory folder, const std::string& name, std::string_view contents) {
    fs::create_directories(folder.url());
    const fs::path path = folder.url() / name;
    put(path, contents);
    return path;
}

std::vector<std::string> ids(const JobIndex& index) {
    std::vector<std::string> out;
    for (const Job& job : index.jobs) out.push_back(job.id());
    return out;
}

const Job* find(const JobIndex& index, std::string_view id) {
    for (const Job& job : index.jobs)
        if (job.id() == id) return &job;
    return nullptr;
}

TEST(JobIndex, scanReadsEveryFolderAndKeepsBrokenFilesListed) {
    test::SandboxRoot root;
    fs::remove_all(JobDirectory(JobDirectory::userAgents).url());  // a fresh account has none
    write(JobDirectory::globalAgents, "b.plist", labelled("x", "<key>RunAtLoad</key><true/>"));
    write(JobDirectory::globalAgents, "a.plist", labelled("x"));
    write(JobDirectory::globalAgents, "empty.plist", labelled(""));
    write(JobDirectory::globalAgents, "numbered.plist", plist("<key>Label</key><integer>42</integer>"));
    write(JobDirectory::globalAgents, "broken.plist", "<plist><dict><key>");
    write(JobDirectory::globalAgents, "list.plist", "<plist version=\"1.0\"><array/></plist>");
    write(JobDirectory::globalAgents, "skipped.PLIST", labelled("upper"));
    write(JobDirectory::globalAgents, "skipped.plist.bak", labelled("backup"));
    write(JobDirectory::globalAgents, ".hidden.plist", labelled("hidden"));
    fs::create_directories(JobDirectory(JobDirectory::globalAgents).url() / "folder.plist");
    ASSERT_EQ(::mkfifo((JobDirectory(JobDirectory::globalAgents).url() / "pipe.plist").c_str(), 0644), 0);

    const auto scan = JobIndex::scanDirectories();
    EXPECT_TRUE(scan.unreadable.empty());
    ASSERT_EQ(scan.definitions.size(), 4u);  // no user agents folder
    EXPECT_EQ(scan.definitions[0].first, JobDirectory::globalAgents);
    const auto& agents = scan.definitions[0].second;
    std::vector<std::string> labels;
    for (const auto& [label, _] : agents) labels.push_back(label);
    EXPECT_EQ(labels, (std::vector<std::string>{"broken", "empty", "folder", "list", "numbered", "pipe", "x"}));

    EXPECT_EQ(agents.at("x").location->url.filename(), "b.plist");  // the later name wins, every time
    EXPECT_TRUE(agents.at("broken").loadFailure->starts_with("Could not read broken.plist"));
    EXPECT_TRUE(agents.at("broken").file.root.empty());
    EXPECT_EQ(*agents.at("list").loadFailure,
              "list.plist is a property list, but not a dictionary. A launchd job has to be a dictionary of keys "
              "at the top level.");
    EXPECT_TRUE(agents.at("pipe").loadFailure.has_value());
    EXPECT_TRUE(agents.at("folder").loadFailure.has_value());
    EXPECT_FALSE(agents.at("numbered").loadFailure.has_value());
}

TEST(JobIndex, oversizedFilesAndUnlistableFoldersAreReportedNotRead) {
    test::SandboxRoot root;
    write(JobDirectory::userAgents, "huge.plist", std::string(JobIndex::largestJobFile + 1, ' '));
    fs::remove_all(JobDirectory(JobDirectory::globalDaemons).url());
    put(JobDirectory(JobDirectory::globalDaemons).url(), "not a folder");
    fs::remove_all(JobDirectory(JobDirectory::systemDaemons).url());
    put(JobDirectory(JobDirectory::systemDaemons).url(), "not a folder");

    const auto index = JobIndex::build();
    EXPECT_EQ(index.unreadableDirectories,
              (std::vector<JobDirectory>{JobDirectory::globalDaemons, JobDirectory::systemDaemons}));
    ASSERT_EQ(index.jobs.size(), 1u);
    EXPECT_TRUE(index.jobs[0].definition->loadFailure->starts_with("Could not read huge.plist"));
}

TEST(JobIndex, buildJoinsFilesWithLaunchdsState) {
    test::SandboxRoot root;
    const std::string sleeper = "<key>ProgramArguments</key><array><string>/bin/sleep</string><string>30</string>"
                                "</array><key>RunAtLoad</key><true/>";
    const auto agent = write(JobDirectory::userAgents, "org.example.agent.plist", labelled("org.example.agent", sleeper));
    write(JobDirectory::globalAgents, "org.example.agent.plist", labelled("org.example.agent"));
    const auto daemon = write(JobDirectory::globalDaemons, "org.example.daemon.plist",
                              labelled("org.example.daemon", sleeper));
    write(JobDirectory::globalDaemons, "org.example.idle.plist", labelled("org.example.idle"));
    const auto runtime = root.path() / "runtime.plist";
    put(runtime, labelled("application.com.example.App.1", sleeper));
    write(JobDirectory::userAgents, "job10.plist", labelled("job10"));
    write(JobDirectory::userAgents, "Job2.plist", labelled("Job2"));
    write(JobDirectory::userAgents, "job1.plist", labelled("job1"));

    const std::string gui = LaunchdDomain::currentGUI().description();
    ASSERT_EQ(root.launchctl({"bootstrap", gui, agent.string()}).exitStatus, 0);
    ASSERT_EQ(root.launchctl({"bootstrap", gui, runtime.string()}).exitStatus, 0);
    ASSERT_EQ(root.launchctl({"bootstrap", "system", daemon.string()}).exitStatus, 0);
    // Each domain keeps its own records: these two name the other domain's job.
    ASSERT_EQ(root.launchctl({"disable", "system/org.example.agent"}).exitStatus, 0);
    ASSERT_EQ(root.launchctl({"disable", gui + "/org.example.daemon"}).exitStatus, 0);
    ASSERT_EQ(root.launchctl({"disable", gui + "/job1"}).exitStatus, 0);
    ASSERT_EQ(root.launchctl({"disable", "system/org.example.idle"}).exitStatus, 0);
    ASSERT_EQ(root.launchctl({"disable", gui + "/org.example.gone"}).exitStatus, 0);

    const auto index = JobIndex::build();
    EXPECT_EQ(ids(index), (std::vector<std::string>{
                              "runtime:application.com.example.App.1", "userAgents:job1", "userAgents:Job2",
                              "userAgents:job10", "userAgents:org.example.agent", "globalAgents:org.example.agent",
                              "globalDaemons:org.example.daemon", "globalDaemons:org.example.idle"}));
    EXPECT_EQ(index.duplicatedLabels, (std::set<std::string>{"org.example.agent"}));
    // A label stays disabled without a file, for a new one to meet.
    EXPECT_EQ(index.disabledLabels.gui, (std::set<std::string>{"job1", "org.example.daemon", "org.example.gone"}));
    EXPECT_EQ(index.disabledLabels.system, (std::set<std::string>{"org.example.agent", "org.example.idle"}));
    EXPECT_TRUE(find(index, "userAgents:job1")->isDisabled);
    EXPECT_TRUE(find(index, "globalDaemons:org.example.idle")->isDisabled);

    const Job* userAgent = find(index, "userAgents:org.example.agent");
    ASSERT_TRUE(userAgent && userAgent->status && userAgent->status->pid);
    EXPECT_FALSE(userAgent->isDisabled);
    EXPECT_FALSE(find(index, "globalAgents:org.example.agent")->isDisabled);
    // One job per label and domain: launchd loaded the user's file, so the other one is not loaded.
    EXPECT_FALSE(find(index, "globalAgents:org.example.agent")->status);
    EXPECT_EQ(JobIndex::otherFiles(index.jobs, *userAgent),
              std::vector<std::string>{(JobDirectory(JobDirectory::globalAgents).url() / "org.example.agent.plist").string()});

    const Job* app = find(index, "runtime:application.com.example.App.1");
    EXPECT_FALSE(app->definition || app->directory);
    EXPECT_TRUE(app->isRunning());

    const Job* loadedDaemon = find(index, "globalDaemons:org.example.daemon");
    ASSERT_TRUE(loadedDaemon->status);
    EXPECT_TRUE(loadedDaemon->status->pid);
    EXPECT_EQ(loadedDaemon->health(), Job::Health::running);
    EXPECT_FALSE(loadedDaemon->isDisabled);

    // The same machine scanned again reads the same.
    EXPECT_EQ(JobIndex::build(), index);
}

TEST(JobIndex, aLoadedJobWhoseFileIsDeletedStaysInItsFolder) {
    test::SandboxRoot root;
    const std::string sleeper = "<key>ProgramArguments</key><array><string>/bin/sleep</string><string>30</string>"
                                "</array><key>RunAtLoad</key><true/>";
    const auto agent = write(JobDirectory::userAgents, "org.example.agent.plist", labelled("org.example.agent", sleeper));
    const auto daemon = write(JobDirectory::globalDaemons, "org.example.daemon.plist", labelled("org.example.daemon", sleeper));
    // Loaded from an app's bundle, as an app registers a helper: no folder's, before or after.
    fs::create_directories(root.path() / "Applications/X.app");
    const auto bundled = root.path() / "Applications/X.app/org.example.helper.plist";
    put(bundled, labelled("org.example.helper", sleeper));
    const auto bundledDaemon = root.path() / "Applications/X.app/org.example.helperd.plist";
    put(bundledDaemon, labelled("org.example.helperd", sleeper));
    const std::string gui = LaunchdDomain::currentGUI().description();
    for (const auto& [domain, file] : {std::pair{gui, agent}, {"system", daemon}, {gui, bundled}, {"system", bundledDaemon}})
        ASSERT_EQ(root.launchctl({"bootstrap", domain, file.string()}).exitStatus, 0) << file;
    const auto before = ids(JobIndex::build());

    fs::remove(agent);
    fs::remove(daemon);
    fs::remove(bundled);
    const auto index = JobIndex::build();
    EXPECT_EQ(ids(index), before);
    EXPECT_EQ(ids(index), (std::vector<std::string>{"userAgents:org.example.agent", "globalDaemons:org.example.daemon",
                                                    "runtime:org.example.helper"}));
    for (const auto& [id, file] : {std::pair{"userAgents:org.example.agent", agent}, {"globalDaemons:org.example.daemon", daemon}}) {
        const Job* job = find(index, id);
        ASSERT_TRUE(job && job->definition && job->status) << id;
        EXPECT_TRUE(job->isRunning()) << id;
        EXPECT_FALSE(job->isRuntimeOnly()) << id;
        EXPECT_TRUE(job->definition->fileIsGone) << id;
        EXPECT_EQ(job->definition->location->url, file) << id;
        EXPECT_EQ(*job->definition->loadFailure, file.filename().string() + " no longer exists. launchd still has "
                                                                            "the job loaded from it.");
    }

    // A file put back where it was is read again; one that declares another label leaves the job unfiled.
    put(agent, labelled("org.example.agent", sleeper));
    put(daemon, labelled("org.example.other"));
    const auto again = JobIndex::build();
    EXPECT_FALSE(find(again, "userAgents:org.example.agent")->definition->loadFailure);
    EXPECT_EQ(ids(again), (std::vector<std::string>{"userAgents:org.example.agent", "runtime:org.example.helper",
                                                    "globalDaemons:org.example.other"}));

    // A daemon's file declaring the label is no file of the agent's domain.
    write(JobDirectory::globalDaemons, "org.example.agent.plist", labelled("org.example.agent"));
    fs::remove(agent);
    const auto shadowed = JobIndex::build();
    const Job* gone = find(shadowed, "userAgents:org.example.agent");
    ASSERT_TRUE(gone && gone->definition);
    EXPECT_TRUE(gone->definition->fileIsGone);
    EXPECT_TRUE(gone->isRunning());
    EXPECT_TRUE(find(shadowed, "globalDaemons:org.example.agent"));
}

TEST(JobIndex, asksLaunchdOfManyJobsWithoutFilesAFewAtATime) {
    test::SandboxRoot root;
    fs::create_directories(root.path() / "Applications/X.app");
    std::vector<std::string> bootstrap = {"bootstrap", LaunchdDomain::currentGUI().description()};
    for (int i = 0; i < 40; ++i) {
        const auto file = root.path() / ("Applications/X.app/org.example.h" + std::to_string(i) + ".plist");
        put(file, labelled("org.example.h" + std::to_string(i), "<key>Program</key><string>/bin/true</string>"));
        bootstrap.push_back(file.string());
    }
    ASSERT_EQ(root.launchctl(bootstrap).exitStatus, 0);
    // Each print of a job holds a slot until the test releases them all (or a bound passes); the most
    // slots ever held at once is what the scan ran together.
    const fs::path slots = root.path() / "slots", most = root.path() / "most", release = root.path() / "release";
    fs::create_directories(slots);
    const fs::path tool = root.path() / "bin/launchctl";
    const fs::path real = fs::read_symlink(tool);
    fs::remove(tool);
    put(tool, "#!/bin/sh\ncase \"$1 $2\" in \"print \"*/*) ;; *) exec '" + real.string() + "' \"$@\";; esac\n"
              "touch '" + slots.string() + "'/$$; n=$(ls '" + slots.string() + "' | wc -l)\n"
              "echo $n >> '" + most.string() + "'\n"
              "i=0; while [ ! -e '" + release.string() + "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n"
              "rm '" + slots.string() + "'/$$\n"
              "exec '" + real.string() + "' \"$@\"\n");
    fs::permissions(tool, fs::perms::owner_all);

    auto scan = std::async(std::launch::async, [] { return JobIndex::build(); });
    const auto held = [&] {
        std::error_code ec;
        return std::distance(fs::directory_iterator(slots, ec), fs::directory_iterator());
    };
    // Released only once the scan holds as many as it may, so a ninth has every chance to start first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (held() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    put(release, "");
    const auto index = scan.get();
    EXPECT_EQ(index.jobs.size(), 40u);
    int mostHeld = 0;
    std::ifstream counts(most);
    for (int n; counts >> n;) mostHeld = std::max(mostHeld, n);
    EXPECT_EQ(mostHeld, 8);
}

TEST(JobIndex, aMissingLaunchctlLeavesEveryJobNotLoaded) {
    test::SandboxRoot root;
    write(JobDirectory::userAgents, "a.plist", labelled("a"));
    fs::remove(root.paths().launchctl());
    const auto index = JobIndex::build();
    ASSERT_EQ(index.jobs.size(), 1u);
    EXPECT_FALSE(index.jobs[0].status);
    EXPECT_FALSE(index.jobs[0].isDisabled);
}

TEST(JobIndex, labelsCompareAsTheFileBrowserSortsThem) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    for (const Case& c : std::vector<Case>{{"job2", "job10", -1}, {"Job2", "job1", 1}, {"ABC", "abc", 0},
                                           {"job007", "job7", 0}, {"job", "job1", -1}, {"a.b", "a-b", 1},
                                           {"x99999999999999999999", "x100000000000000000000", -1}})
        EXPECT_EQ(JobIndex::compareLabels(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace qw
