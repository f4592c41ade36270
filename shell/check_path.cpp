/*
 * Takes a DOS path apart into drive, directory, name and extension, makes the directory absolute
 * and reports its findings as flags in one integer. An index moves through the text as each part
 * is taken off; DOS then resolves the directory by being sent into it and back. Meanwhile the
 * critical error vector points at a routine here whose flag overrides the result. A negative
 * result empties the full path, though the separate parts may still hold partial values.
 */
#include "shell/check_path.h"

#include "platform/cpu/cpu.h"
#include "platform/dos/dos.h"

namespace {

constexpr int MaxDirectoryLength = 66;
bool criticalErrorSeen = false;

// Critical errors during a check are answered with ignore and noted; DOS asks nothing.
void NoteCriticalError(Registers& regs) {
    criticalErrorSeen = true;
    regs.SetAL(0);
}

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t';
}

bool IsSlash(uint8_t c) {
    return c == '\\' || c == '/';
}

bool IsRoot(const Text& directory) {
    return directory.Length() == 1;
}

// The directory as DOS reports it: "\", or "\" the path "\".
Text WithSlashes(const Text& current) {
    Text directory("\\");
    if (!current.Empty()) directory += current + "\\";
    return directory;
}

int Check(const Text& path, bool filesOnly, Text& drive, Text& directory, Text& name, Text& extension) {
    int at = 1;
    while (at <= path.Length() && IsBlank(path.At(at))) ++at;
    int result = 0;
    uint8_t driveNumber;  // 1 = A:
    if (at + 1 <= path.Length() && path.At(at + 1) == ':') {
        // Clearing bit 0x20 folds lower case to upper: 'c' becomes 'C', which gives drive number
        // 3.
        uint8_t letter = path.At(at) & ~0x20;
        if (letter < 65 || letter > 96) return PathBadDriveLetter;
        driveNumber = static_cast<uint8_t>(letter - 'A' + 1);
        result |= PathHasDrive;
        at += 2;
    } else {
        driveNumber = static_cast<uint8_t>(DosGetCurrentDrive() + 1);
    }
    drive = Text(static_cast<char>('A' + driveNumber - 1)) + ":";
    Text current;
    if (DosGetCurrentDirectory(driveNumber, current) != DosOk) return PathInvalidDrive;

    int lastSlash = 0;
    for (int i = at; i <= path.Length(); ++i)
        if (IsSlash(path.At(i))) lastSlash = i;
    // In C:\A\B.TXT the index stands at 3 and the last slash at 5, so the directory is "\A\" and
    // the name starts at 6.
    if (lastSlash > 0) {
        directory = Text(path.View().substr(at - 1, lastSlash - at + 1));
        for (int i = 1; i <= directory.Length(); ++i)
            if (directory.At(i) == '/') directory.Set(i, '\\');
        if (directory.Length() > MaxDirectoryLength) return PathTooLong;
        result |= PathHasDirectory;
        at = lastSlash + 1;
    } else {
        directory = WithSlashes(current);
    }
    if (at <= path.Length() && path.At(at) == '.') {
        // "." and "..": the directory itself or its parent; each further dot one more level up.
        if (!(result & PathHasDirectory)) directory.Clear();
        int dots = 0;
        for (; at <= path.Length(); ++at) {
            if (path.At(at) != '.') return PathBadName;
            // The third dot adds "\..", so "..." becomes "..\.."; anything but dots after a
            // leading dot is refused, as in ".TXT".
            directory += ++dots <= 2 ? "." : "\\..";
        }
        directory += "\\";
        if (directory.Length() > MaxDirectoryLength) return PathTooLong;
        result |= PathHasDirectory;
    }
    name.Clear();
    extension.Clear();
    for (; at <= path.Length() && path.At(at) != '.'; ++at) {
        uint8_t c = path.At(at);
        // Characters past the eighth are dropped from the name but still checked for wildcards.
        if (name.Length() < 8) name += static_cast<char>(c);
        result |= PathHasName;
        if (c == '?' || c == '*') result |= PathWildcards;
    }
    if (at <= path.Length()) {
        result |= PathHasExtension;
        // The four characters include the dot, so ".TEXT" is cut to ".TEX" and the rest is
        // ignored.
        for (int taken = 0; at <= path.Length() && taken < 4; ++at, ++taken) {
            uint8_t c = path.At(at);
            extension += static_cast<char>(c);
            if (c == '?' || c == '*') result |= PathWildcards;
        }
    }

    if (result & PathHasDirectory) {
        Text target = directory;
        // DOS takes no trailing backslash on a directory except for the root, where it is the
        // whole path.
        if (!IsRoot(target)) target.Truncate(target.Length() - 1);
        Text previous = drive + "\\" + current;
        if (DosChangeDirectory(drive + target) != DosOk) return PathNotFound;
        Text absolute;
        uint16_t read = DosGetCurrentDirectory(driveNumber, absolute);
        // Changing back comes before the read is checked, so a failed read does not leave the
        // drive in the directory under test.
        DosChangeDirectory(previous);
        if (read != DosOk) return PathNotFound;
        directory = WithSlashes(absolute);
    }

    if (result & PathWildcards) return result;
    // A name that is not found is no error: the flags come back without PathExists. With
    // filesOnly, a directory of that name gives the same answer.
    if (result & (PathHasName | PathHasExtension)) {
        SearchRec found;
        if (DosFindFirst(drive + directory + name + extension, AttrHidden | AttrSystem | AttrDirectory,
                         found) == DosOk) {
            int attributes = found.Attr << PathAttributeShift;
            if (found.Attr & AttrDirectory) {
                if (!filesOnly) {
                    directory += found.Name + "\\";
                    name.Clear();
                    extension.Clear();
                    result = (result & ~(PathHasName | PathHasExtension)) | PathHasDirectory | attributes;
                }
            } else {
                result |= PathExists | attributes;
            }
        }
    } else {
        result |= PathIsDirectory;
        // The root has no directory entry, so there are no attributes to ask for.
        if (!IsRoot(directory)) {
            Text bare = drive + directory;
            bare.Truncate(bare.Length() - 1);
            uint8_t attributes = 0;
            if (DosGetAttributes(bare, attributes) != DosOk) return PathNotFound;
            result = (result & 0xFF) | (attributes << PathAttributeShift);
        }
    }
    return result;
}

}  // namespace

int CheckPath(const Text& path, bool filesOnly, Text& drive, Text& directory, Text& name, Text& extension,
              Text& fullPath) {
    FarPointer previous = GetIntVec(0x24);
    SetIntVec(0x24, RegisterRoutine(NoteCriticalError));
    // The flag outlives a call, so it is cleared each time; otherwise an earlier error would fail
    // this check too. Every return inside Check comes back here, which ensures that the old vector
    // is restored.
    criticalErrorSeen = false;
    int result = Check(path, filesOnly, drive, directory, name, extension);
    SetIntVec(0x24, previous);
    if (criticalErrorSeen) result = PathCriticalError;
    fullPath = result < 0 ? Text() : drive + directory + name + extension;
    return result;
}

// Also false when the attributes cannot be read, as for a missing file.
bool IsPlainFile(const Text& name) {
    uint8_t attributes = 0;
    return DosGetAttributes(name, attributes) == DosOk && !(attributes & AttrDirectory);
}
