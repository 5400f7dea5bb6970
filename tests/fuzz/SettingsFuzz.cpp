// Fuzzing the settings file: an INI of any bytes, read key by key as the controller reads it.
#include "app/LarkwaveAppDelegate.h"
#include "encoding/ConversionLanes.h"
#include "platform/UserDefaults.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

namespace {

struct Store {
    std::unique_ptr<QTemporaryDir> root = std::make_unique<QTemporaryDir>();
    int next = 0;

    // A store of its own for every input: QSettings caches what it read by file name, and a
    // rewritten file of the same size and time could be taken for the one before.
    QString fresh()
    {
        const QString config = root->path() + QStringLiteral("/%1").arg(next++);
        QDir().mkpath(config + QStringLiteral("/Larkwave"));
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        return config;
    }
};

Store& store()
{
    static Store s;
    return s;
}

struct Read {
    std::optional<QString> outputDir;
    bool promptOpenOutput = false;
    std::optional<QString> supportPage;
    std::optional<QString> simultaneous;
};

Read readAsTheControllerDoes(const platform::UserDefaults& defaults)
{
    return {defaults.stringForKey(LarkwaveAppDelegate::kOutputDirKey),
            defaults.boolForKey(LarkwaveAppDelegate::kPromptOpenOutputKey),
            defaults.stringForKey(LarkwaveAppDelegate::kSupportPageKey),
            defaults.stringForKey(LarkwaveAppDelegate::kSimultaneousConversionsKey)};
}

} // namespace

// QSettings keeps every file it has read in a process-wide cache, so each input leaves memory
// behind on purpose and a leak scan after each one would find nothing but cost nearly all the time.
// A value in Qt's "@Variant(...)" form can name a length of gigabytes; as in a normal build the
// allocation fails and the value reads as nothing, instead of ending the run (see fuzz_settings.options).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int processors = input.ConsumeIntegralInRange(1, 1024);
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();

    const QString config = store().fresh();
    {
        QFile file(config + QStringLiteral("/Larkwave/Larkwave.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(fuzz::bytes(rest.data(), rest.size())) != qint64(rest.size()))
            std::abort();
    }
    Read read;
    {
        const platform::UserDefaults defaults;
        read = readAsTheControllerDoes(defaults);
        const Read again = readAsTheControllerDoes(defaults);
        FUZZ_CHECK(again.outputDir == read.outputDir && again.promptOpenOutput == read.promptOpenOutput
                       && again.supportPage == read.supportPage && again.simultaneous == read.simultaneous,
                   "a key reads the same every time");
    }

    const int atOnce = encoding::conversionsAtOnce(encoding::conversionsWanted(read.simultaneous), processors);
    FUZZ_CHECK(atOnce >= 1 && atOnce <= processors, "files at once are between 1 and the processors");

    // What the controller stores back of what it read must read back the same.
    const QString rewritten = store().fresh();
    {
        platform::UserDefaults defaults;
        if (read.outputDir)
            defaults.setValue(*read.outputDir, LarkwaveAppDelegate::kOutputDirKey);
        defaults.setBool(read.promptOpenOutput, LarkwaveAppDelegate::kPromptOpenOutputKey);
        FUZZ_CHECK(defaults.synchronize(), "the settings can be written");
    }
    {
        const platform::UserDefaults defaults;
        FUZZ_CHECK(defaults.stringForKey(LarkwaveAppDelegate::kOutputDirKey) == read.outputDir,
                   "a stored output folder reads back as stored");
        FUZZ_CHECK(defaults.boolForKey(LarkwaveAppDelegate::kPromptOpenOutputKey) == read.promptOpenOutput,
                   "a stored answer reads back as stored");
    }
    QDir(config).removeRecursively();
    QDir(rewritten).removeRecursively();
    return 0;
}
