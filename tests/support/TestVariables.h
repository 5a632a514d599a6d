// The variables that the test builds read from their environment (test-vexal-host,
// test-vexal-inspect, test-vexal-gen and the tests' material library), each spelled here
// once: the readers take their names from here, RunOptions knows a run that sets one as
// a run of a test build, and ShippedFilesHoldNoTestVariable (NoTestVariables.cmake) looks
// for every quoted name of this file in what ships. What each asks for is said where it
// is read (programs/TestSystemFromEnvironment.cpp, programs/TestHostSaveAllocation.cpp,
// kit/KitStepsFromEnvironment.cpp).
#pragma once

namespace test_variables {

inline constexpr const char kHostFailSaveAllocation[] = "VEXAL_HOST_FAIL_SAVE_ALLOCATION";
inline constexpr const char kHostSignalDuringSave[] = "VEXAL_HOST_SIGNAL_DURING_SAVE";
inline constexpr const char kHostSignalAtRename[] = "VEXAL_HOST_SIGNAL_AT_RENAME";
inline constexpr const char kHostSignalDuringLoad[] = "VEXAL_HOST_SIGNAL_DURING_LOAD";
inline constexpr const char kHostSignalAtPreferencesRename[] = "VEXAL_HOST_SIGNAL_AT_PREFERENCES_RENAME";
inline constexpr const char kHostSignalAtFolderMade[] = "VEXAL_HOST_SIGNAL_AT_FOLDER_MADE";
inline constexpr const char kHostSignalAtLockWait[] = "VEXAL_HOST_SIGNAL_AT_LOCK_WAIT";
inline constexpr const char kHostSignalAtCommands[] = "VEXAL_HOST_SIGNAL_AT_COMMANDS";
inline constexpr const char kStopAfterCreateIn[] = "VEXAL_TEST_STOP_AFTER_CREATE_IN";
inline constexpr const char kProgramStopAtFullStream[] = "VEXAL_PROGRAM_STOP_AT_FULL_STREAM";
inline constexpr const char kGenSignalDuringWrite[] = "VEXAL_GEN_SIGNAL_DURING_WRITE";
inline constexpr const char kInspectSignalDuringDump[] = "VEXAL_INSPECT_SIGNAL_DURING_DUMP";
inline constexpr const char kProgramFillStderr[] = "VEXAL_PROGRAM_FILL_STDERR";
inline constexpr const char kMoveFrom[] = "VEXAL_TEST_MOVE_FROM";
inline constexpr const char kMoveOnto[] = "VEXAL_TEST_MOVE_ONTO";
inline constexpr const char kHostTakeBackFolderBeforeCreate[] = "VEXAL_HOST_TAKE_BACK_FOLDER_BEFORE_CREATE";
inline constexpr const char kHostSwapFolderBeforeRemoval[] = "VEXAL_HOST_SWAP_FOLDER_BEFORE_REMOVAL";
inline constexpr const char kKitSignalDuringSave[] = "VEXAL_KIT_SIGNAL_DURING_SAVE";

inline constexpr const char* kAll[] = {
    kHostFailSaveAllocation,
    kHostSignalDuringSave,
    kHostSignalAtRename,
    kHostSignalDuringLoad,
    kHostSignalAtPreferencesRename,
    kHostSignalAtFolderMade,
    kHostSignalAtLockWait,
    kHostSignalAtCommands,
    kStopAfterCreateIn,
    kProgramStopAtFullStream,
    kGenSignalDuringWrite,
    kInspectSignalDuringDump,
    kProgramFillStderr,
    kMoveFrom,
    kMoveOnto,
    kHostTakeBackFolderBeforeCreate,
    kHostSwapFolderBeforeRemoval,
    kKitSignalDuringSave,
};

}  // namespace test_variables
