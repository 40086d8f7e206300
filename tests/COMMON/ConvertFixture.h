// The conversion tests' fixture: the media control over the real encoder
// program, in a program folder of the test's own.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCorvaneMediaCntl.h"
#include "CProfileManager.h"
#include "IniReader.h"
#include "ProfileFiles.h"
#include "Profile.h"
#include "Settings.h"
#include "TestSupport.h"
#include "Trace.h"

namespace converttest {

namespace fs = std::filesystem;

struct Progress {
    std::mutex mutex;
    std::vector<int> values;
    std::function<void(int)> onValue;
};

inline void OnProgress(int percent, void* user)
{
    auto* progress = static_cast<Progress*>(user);
    {
        std::lock_guard guard(progress->mutex);
        progress->values.push_back(percent);
    }
    if (progress->onValue)
        progress->onValue(percent);
}

// A program folder of the test's own (so the trace and the script stay
// apart from other tests) that holds the real encoder program.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mavrel = testsupport::BinDir() + "mavrel";
        if (!fs::exists(mavrel))
            GTEST_SKIP() << "no encoder program built";
        dir = testsupport::MakeTempDir("convert");
        programDir = (dir / "program").string() + "/";
        fs::create_directories(programDir);
        fs::create_symlink(mavrel, programDir + "mavrel");
        SetProgramDirOverride(programDir);
        setup.progressCallback = OnProgress;
        setup.callbackUser = &progress;
        setup.programDir = programDir;
        ASSERT_EQ(cntl.Init(&setup), 1);
    }
    void TearDown() override
    {
        cntl.Release();
        TraceClose();
        SetProgramDirOverride("");
    }

    // One row of a batch run, as the converter's worker prepares it.
    int ConvertRow(const std::string& profileFile, ConversionJob* job, const std::string& outputDir)
    {
        CProfileManager manager;
        const fs::path file = fs::path(testsupport::SourceDir()) / "profiles" / (profileFile + ".pf");
        const std::string name = ProfileName(file);
        manager.m_profileFiles[name] = file.string();
        EXPECT_EQ(manager.LoadProfile(name, &profile), 1);

        ClearJobTarget(job);
        SetJobDefaults(job);
        ApplyFormatCode(job, profile.mediaType);
        job->startTime.clear();
        job->endTime.clear();
        EnsureFolder(outputDir);
        job->outputPath = MakeOutputBase(job->sourcePath, outputDir);
        job->progressDuration = job->duration;
        job->profile = &profile;
        ApplyProfileToJob(&profile, job);
        job->avsScriptPath = ProcessScriptPath();
        cntl.SetUseAviSynth(0);
        return cntl.Convert(job);
    }

    void ExpectProgressInRange()
    {
        std::lock_guard guard(progress.mutex);
        for (int v : progress.values) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 99);
        }
    }

    std::string mavrel;
    fs::path dir;
    std::string programDir;
    Progress progress;
    EncoderSetup setup;
    CCorvaneMediaCntl cntl;
    Profile profile;
};

}  // namespace converttest
