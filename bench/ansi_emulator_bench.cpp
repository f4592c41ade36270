// Throughput of the local ANSI emulator into video RAM on a headless machine, with the
// mix a door sends: colour changes, cursor moves, text and line ends. Each input is also fed
// to libvterm, a caller's terminal, so the two can be set side by side.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <string>
#include <vector>
#include "platform/runtime/console.h"
#include "platform/testing/test_machine.h"
#include "support/ansi_emulator.h"

namespace {

std::vector<Text> MixedScreen() {
    std::vector<Text> chunks;
    for (int line = 1; line <= 25; ++line) {
        std::string s = "\x1b[0;1;33m" + std::to_string(line) + ". \x1b[0;37m";
        s += "The quick brown fox jumps over the lazy dog, ";
        s += "\x1b[0;36;44mthen rests\x1b[0m";
        s += " \x1b[1;31mred\x1b[0;32m green\x1b[40m";
        if (line % 5 == 0) s += "\x1b[s\x1b[1;60H\x1b[0;1;37mStatus\x1b[u";
        if (line % 7 == 0) s += "\x1b[K";
        s += "\r\n";
        chunks.emplace_back(s);
    }
    return chunks;
}

// Writes the chunks over and over on a fresh headless machine, counting their bytes.
void WriteChunks(benchmark::State& state, const std::vector<Text>& chunks) {
    StartTestMachine();
    AnsiState = AnsiEmulatorState{};
    int64_t bytes = 0;
    for (const Text& t : chunks) bytes += t.Length();
    for (auto _ : state) {
        for (const Text& t : chunks) AnsiWrite(t);
        benchmark::DoNotOptimize(ReadScreenCell(1, 1));
    }
    state.SetBytesProcessed(bytes * state.iterations());
    StopMachine();
}

// The same chunks into an 80x25 libvterm screen, 8-bit characters as the door sends them.
void FeedLibvterm(benchmark::State& state, const std::vector<Text>& chunks) {
    VTerm* vt = vterm_new(AnsiScreenRows, AnsiScreenColumns);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    int64_t bytes = 0;
    for (const Text& t : chunks) bytes += t.Length();
    for (auto _ : state) {
        for (const Text& t : chunks) vterm_input_write(vt, t.Data(), static_cast<size_t>(t.Length()));
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell);
    }
    state.SetBytesProcessed(bytes * state.iterations());
    vterm_free(vt);
}

std::vector<Text> PlainText() {
    return std::vector<Text>(25, Text(std::string(78, 'x') + "\r\n"));
}

// A full-screen redraw that never scrolls: every row placed with a cursor move, so this
// measures the emulator and the character output without the window's scrolling.
std::vector<Text> ScreenRedraw() {
    std::vector<Text> chunks;
    for (int row = 1; row <= 24; ++row) {
        chunks.emplace_back("\x1b[" + std::to_string(row) + ";1H\x1b[0;1;3" + std::to_string(row % 8) + "m" +
                            std::string(40, 'a' + row % 26) + "\x1b[0;37;44m" + std::string(39, 'z'));
    }
    return chunks;
}

void BM_AnsiWriteMixed(benchmark::State& state) {
    WriteChunks(state, MixedScreen());
}
BENCHMARK(BM_AnsiWriteMixed);

void BM_AnsiWritePlainText(benchmark::State& state) {
    WriteChunks(state, PlainText());
}
BENCHMARK(BM_AnsiWritePlainText);

void BM_AnsiWriteScreenRedraw(benchmark::State& state) {
    WriteChunks(state, ScreenRedraw());
}
BENCHMARK(BM_AnsiWriteScreenRedraw);

void BM_LibvtermMixed(benchmark::State& state) {
    FeedLibvterm(state, MixedScreen());
}
BENCHMARK(BM_LibvtermMixed);

void BM_LibvtermPlainText(benchmark::State& state) {
    FeedLibvterm(state, PlainText());
}
BENCHMARK(BM_LibvtermPlainText);

void BM_LibvtermScreenRedraw(benchmark::State& state) {
    FeedLibvterm(state, ScreenRedraw());
}
BENCHMARK(BM_LibvtermScreenRedraw);

}  // namespace
