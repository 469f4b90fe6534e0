#pragma once

// How a save of a user's file ended. AtomicSave answers with it, and the pieces of a save on
// Unix below it (SaveTarget, FileIdentity) pass it up.
struct SaveResult
{
    enum Result {
        Saved,       // the file now holds exactly the given bytes, and the disk has confirmed them
        OpenFailed,  // nothing was written; the old file, if any, is untouched
        WriteFailed, // writing or the final rename failed; the old file, if any, is whole (should
                     // even putting it back fail, the copy that holds it is named)
        Changed,     // nothing was written: the file is no longer the one `expected` saw
        Unconfirmed, // the file holds the given bytes, but the disk did not confirm its new name
        Stopped      // nothing was written: a stop ended the wait for the file (WaitStop)
    };
};
