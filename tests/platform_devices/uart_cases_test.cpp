// Runs the UART cases of uart_cases.txt. The file is a small script language:
//
//   case: <title>          starts a case: a fresh test machine with a UART at COM1 (3F8h,
//                          IRQ 4) at its power-on values and a scripted line behind it, IRQ 4
//                          open at the 8259, the processor's interrupts off
//   uart: <type>           the chip: 8250B, 16450, 16550 or 16550A (the default); first in a case
//   start: bbs             the port as a BBS leaves it (8N1, 115200 bps, DTR and RTS up)
//   out: <reg> HH          writes a register: THR DLL IER DLM FCR LCR MCR LSR MSR SCR
//   in: <reg> HH           reads a register (RBR DLL IER DLM IIR LCR MCR LSR MSR SCR) once
//   receive: <text>        reads RBR once per character, expecting the text
//   transmit: <text>       writes each character to THR
//   irq: N                 the requests the UART raised since the last check (each is
//                          delivered to a routine that ends it at the 8259)
//   host send: <text>      the caller sends the bytes
//   host parity: HH        a byte received with a parity error (also framing, overrun)
//   host break:            the caller sends a break
//   host dcd: 0|1          the modem's DCD (also cts, dsr, ri)
//   host room: N|any       how many more bytes the host takes
//   host got: <text>       the bytes the host got since the last check
//   host lines: <names>    the outputs the line sees raised: dtr rts break, or -
//   host hangups: N        DTR drops the line saw
//
// Texts take \r, \n, \\ and \xHH. Lines starting with # and blank lines are ignored. A failing
// case prints every check of the case with the expected and the actual value side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/cpu/io_bus.h"
#include "platform/testing/test_machine.h"
#include "tests/common/case_file.h"

namespace {

constexpr uint16_t Base = 0x3F8;
constexpr uint8_t Irq = 4;

using casefile::Decode;
using casefile::Hex;
using casefile::Step;
using casefile::Trim;
using casefile::Visible;
using UartCase = casefile::Case;

std::string CasesPath() {
    return std::string(GANTRY_SOURCE_DIR) + "/tests/platform_devices/uart_cases.txt";
}

std::vector<UartCase> LoadCases() {
    return casefile::LoadCases(CasesPath());
}

const std::map<std::string, uint16_t> WriteOffsets = {
    {"THR", 0}, {"DLL", 0}, {"IER", 1}, {"DLM", 1}, {"FCR", 2},
    {"LCR", 3}, {"MCR", 4}, {"LSR", 5}, {"MSR", 6}, {"SCR", 7},
};
const std::map<std::string, uint16_t> ReadOffsets = {
    {"RBR", 0}, {"DLL", 0}, {"IER", 1}, {"DLM", 1}, {"IIR", 2},
    {"LCR", 3}, {"MCR", 4}, {"LSR", 5}, {"MSR", 6}, {"SCR", 7},
};

int requests = 0;
void CountRequest(Registers&) {
    ++requests;
    PortOut(0x20, 0x20);
}

struct Check {
    int Line;
    std::string What, Expected, Actual;
};

class UartCases : public ::testing::TestWithParam<UartCase> {
  protected:
    void SetUp() override {
        StartTestMachine();
        requests = 0;
        SetIntVec(IrqVector(Irq), RegisterRoutine(CountRequest));
        PortOut(0x21, PortIn(0x21) & ~(1 << Irq));
        DisableInterrupts();
    }
    void TearDown() override {
        EnableInterrupts();
        StopMachine();
    }

    void Attach() {
        if (line_ == nullptr) line_ = &AttachScriptedLine(1, type_, start_);
    }

    void Run(const Step& step) {
        const std::string& k = step.Keyword;
        std::istringstream args(step.Argument);
        std::string name, value;
        args >> name >> value;
        if (k == "uart") {
            if (line_ != nullptr || !ParseUartType(Trim(step.Argument), type_))
                Fail(step, "uart: first, and a known type");
            return;
        }
        if (k == "start") {
            start_ = PortStart::AsTheBbsLeftIt;
            return;
        }
        Attach();
        if (k == "out") {
            if (!WriteOffsets.contains(name)) return Fail(step, "unknown register");
            PortOut(static_cast<uint16_t>(Base + WriteOffsets.at(name)),
                    static_cast<uint8_t>(std::stoi(value, nullptr, 16)));
        } else if (k == "in") {
            if (!ReadOffsets.contains(name)) return Fail(step, "unknown register");
            Expect(step, "in " + name, value,
                   Hex(PortIn(static_cast<uint16_t>(Base + ReadOffsets.at(name)))));
        } else if (k == "receive") {
            const std::string expected = Decode(step.Argument);
            std::string actual;
            for (size_t i = 0; i < expected.size(); ++i) actual += static_cast<char>(PortIn(Base));
            Expect(step, "receive", Visible(expected), Visible(actual));
        } else if (k == "transmit") {
            for (char c : Decode(step.Argument)) PortOut(Base, static_cast<uint8_t>(c));
        } else if (k == "irq") {
            EnableInterrupts();
            DisableInterrupts();
            Expect(step, "irq", Trim(step.Argument), std::to_string(requests));
            requests = 0;
        } else if (k == "host send") {
            line_->Inject(Decode(step.Argument));
        } else if (k == "host parity") {
            line_->InjectParityError(static_cast<uint8_t>(std::stoi(step.Argument, nullptr, 16)));
        } else if (k == "host framing") {
            line_->InjectFramingError(static_cast<uint8_t>(std::stoi(step.Argument, nullptr, 16)));
        } else if (k == "host overrun") {
            line_->InjectOverrun(static_cast<uint8_t>(std::stoi(step.Argument, nullptr, 16)));
        } else if (k == "host break") {
            line_->InjectBreak();
        } else if (k == "host dcd" || k == "host cts" || k == "host dsr" || k == "host ri") {
            const bool on = Trim(step.Argument) == "1";
            if (k == "host dcd") line_->SetDcd(on);
            if (k == "host cts") line_->SetCts(on);
            if (k == "host dsr") line_->SetDsr(on);
            if (k == "host ri") line_->SetRi(on);
        } else if (k == "host room") {
            line_->SetRoom(name == "any" ? ScriptedHostLine::Unlimited : std::stoul(name));
        } else if (k == "host got") {
            Expect(step, "host got", Visible(Decode(step.Argument)), Visible(line_->TakeSent()));
        } else if (k == "host lines") {
            std::string raised;
            if (line_->Dtr()) raised += " dtr";
            if (line_->Rts()) raised += " rts";
            if (line_->InBreak()) raised += " break";
            Expect(step, "host lines", Trim(step.Argument), raised.empty() ? "-" : raised.substr(1));
        } else if (k == "host hangups") {
            Expect(step, "host hangups", Trim(step.Argument), std::to_string(line_->Hangups()));
        } else {
            Fail(step, "unknown step");
        }
    }

    void Fail(const Step& step, const std::string& why) {
        ADD_FAILURE() << CasesPath() << ":" << step.Line << ": " << why << " in \"" << step.Keyword << ": "
                      << step.Argument << "\"";
    }

    void Expect(const Step& step, const std::string& what, const std::string& expected,
                const std::string& actual) {
        checks_.push_back({step.Line, what, expected, actual});
        failed_ = failed_ || expected != actual;
    }

    std::string Report() const {
        size_t width = 10;
        for (const Check& c : checks_) width = std::max(width, c.Expected.size() + 2);
        std::ostringstream out;
        out << "   line  check         " << std::string("expected").append(width - 8, ' ') << " | actual\n";
        for (const Check& c : checks_) {
            std::string what = c.What;
            what.resize(std::max<size_t>(what.size(), 12), ' ');
            std::string expected = "|" + c.Expected + "|";
            expected.resize(width, ' ');
            out << (c.Expected == c.Actual ? "   " : "** ") << c.Line << "\t" << what << "  " << expected
                << " | |" << c.Actual << "|\n";
        }
        return out.str();
    }

    UartType type_ = UartType::Ns16550A;
    PortStart start_ = PortStart::PowerOn;
    ScriptedHostLine* line_ = nullptr;
    std::vector<Check> checks_;
    bool failed_ = false;
};

TEST_P(UartCases, Case) {
    const UartCase& c = GetParam();
    for (const Step& step : c.Steps) Run(step);
    EXPECT_FALSE(failed_) << CasesPath() << ":" << c.Line << ": " << c.Title << "\n" << Report();
    EXPECT_FALSE(checks_.empty()) << c.Title << ": a case checks something";
}

// The start of the case's title in camel case and its line, short enough for a line of the
// test output.
std::string CaseName(const ::testing::TestParamInfo<UartCase>& info) {
    constexpr size_t TitleShown = 30;
    std::string name;
    bool upper = true;
    for (char c : info.param.Title) {
        if (name.size() == TitleShown) break;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name + "_L" + std::to_string(info.param.Line);
}

INSTANTIATE_TEST_SUITE_P(Registers, UartCases, ::testing::ValuesIn(LoadCases()), CaseName);

}  // namespace
