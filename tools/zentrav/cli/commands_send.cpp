// send: one command sentence of the user's making through CreateNMEAPkt and WriteToCom.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "ZentravComm.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/port_options.h"
#include "output/text.h"
#include "session/device.h"
#include "session/sendtrace.h"

namespace zentrav {

namespace {

std::string KindText(int kind) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(kind));
    return text;
}

std::string KindRefusal(const std::string &text) {
    return Quoted(text) + " is not a 32-bit number; give the reply kind as a bit mask, " +
           "decimal or hexadecimal with 0x (" + KindText(ZENTRAV_KIND_CHECKED) +
           " a checked sentence, " + KindText(ZENTRAV_KIND_STREAM) + " unchecked sentences)";
}

struct SendOptions {
    PortOptions port;
    std::string sentence;
    // A checked sentence reply, as the library's own command steps wait for.
    std::string kind = KindText(ZENTRAV_KIND_CHECKED);
    int attempts = 1;
    unsigned int totalTime = 1500;
    unsigned int idleTime = 1500;
};

// "$PZRV997*", "PZRV997" and "$PZRV997*2B" all become "$PZRV997*": the library adds the
// checksum and the line end.
std::string SentenceBody(const std::string &text) {
    for (unsigned char c : text) {
        if (c < ' ' || c > '~') {
            throw Failure(kExitUsage, "send: the sentence may hold printable ASCII only (one "
                                      "sentence, no line end)");
        }
    }
    std::string body = text;
    if (body.empty() || body[0] != '$') {
        body.insert(body.begin(), '$');
    }
    size_t star = body.find('*');
    if (star == std::string::npos) {
        body += '*';
    } else if (body.size() == star + 3 &&
               std::isxdigit(static_cast<unsigned char>(body[star + 1])) &&
               std::isxdigit(static_cast<unsigned char>(body[star + 2]))) {
        body.resize(star + 1);
    } else if (body.size() != star + 1) {
        throw Failure(kExitUsage, "send: text after '*' must be the two checksum digits");
    }
    // "$*00" is no command; the device would only refuse it.
    if (body == "$*") {
        throw Failure(kExitUsage, "send: the sentence is empty; give a command such as "
                                  "'$PZRV997*'");
    }
    // Longer text would be cut by the library and sent with a checksum the device refuses.
    if (body.size() > ZENTRAV_MAX_SENTENCE_LENGTH) {
        throw Failure(kExitUsage, "send: the sentence is longer than " +
                                      std::to_string(ZENTRAV_MAX_SENTENCE_LENGTH) +
                                      " characters (with \"$\" and \"*\")");
    }
    return body;
}

// The sentence as the library built and sent it, from the slot's transmit buffer,
// without its line end.
std::string SentBytes() {
    // Room for the longest sentence with its two checksum digits and CR LF.
    char bytes[ZENTRAV_MAX_SENTENCE_LENGTH + 4];
    int length = GetTxPacket(kSlot, bytes, static_cast<int>(sizeof bytes));
    size_t copied = length < 0 ? 0 : static_cast<size_t>(length);
    std::string sent(bytes, copied < sizeof bytes ? copied : sizeof bytes);
    while (!sent.empty() && (sent.back() == '\n' || sent.back() == '\r')) {
        sent.pop_back();
    }
    return sent;
}

// CreateNMEAPkt takes a printf format: the user's "%" must not reach it as a conversion.
std::string AsFormat(const std::string &body) {
    std::string format;
    for (char c : body) {
        format += c;
        if (c == '%') {
            format += '%';
        }
    }
    return format;
}

void RunSend(const SendOptions &options) {
    std::string body = SentenceBody(options.sentence);
    std::optional<uint32_t> kind = ParseUnsigned32(options.kind);
    if (!kind) {
        throw Failure(kExitUsage, "--kind: " + KindRefusal(options.kind));
    }
    if (options.attempts == 0 || options.attempts < -1 || options.attempts > 0x7FFF) {
        throw Failure(kExitUsage, "send: --attempts takes 1 to 32767, or -1 for as many as fit "
                                  "in the total time");
    }
    std::shared_ptr<SendTrace> trace;
    int result;
    {
        DeviceConnection device(options.port);
        trace = device.trace();
        CreateNMEAPkt(kSlot, AsFormat(body).c_str());
        result = WriteToCom(ZentravPortAndFamily(kSlot, kFamily), ZentravAttempts(options.attempts),
                            static_cast<int>(*kind), options.totalTime, options.idleTime,
                            device.handle());
    }
    std::printf("sent    %s\n", Printable(SentBytes()).c_str());
    for (const std::string &line :
         trace != nullptr ? trace->DeviceLines() : std::vector<std::string>()) {
        std::printf("reply   %s\n", Printable(line).c_str());
    }
    std::printf("result  %s\n", ResultText(result).c_str());
    FlushOutput(stdout);
    if (result != API_SUCCESS) {
        throw OperationFailure("send", result);
    }
}

} // namespace

void AddSendCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<SendOptions>();
    CLI::App *command =
        app.add_subcommand("send", "Send one command sentence and report the exchange");
    AddPortOptions(*command, options->port);
    command->add_option("SENTENCE", options->sentence, "Sentence such as '$PZRV997*'")->required();
    command
        ->add_option("--kind", options->kind,
                     "Reply kind of the exchange: a bit mask, decimal or hexadecimal with 0x")
        ->capture_default_str()
        ->type_name("KIND")
        ->check(CLI::Validator(
            [](std::string &text) { return ParseUnsigned32(text) ? "" : KindRefusal(text); }, ""));
    NumberIn(*command
                  ->add_option("--attempts", options->attempts,
                               "Number of attempts: 1 to 32767, or -1 for as many as fit in "
                               "the total time")
                  ->capture_default_str()
                  ->type_name("N"),
             -1, 0x7FFF, "give 1 to 32767, or -1 for as many as fit in the total time", false);
    NumberIn(*command->add_option("--total", options->totalTime, "Total time in ms")
                  ->capture_default_str()
                  ->type_name("MS"),
             0, 0xFFFFFFFF, "give the total time in milliseconds, 0 to 4294967295");
    NumberIn(*command->add_option("--idle", options->idleTime, "Idle time in ms")
                  ->capture_default_str()
                  ->type_name("MS"),
             0, 0xFFFFFFFF, "give the idle time in milliseconds, 0 to 4294967295");
    command->callback([&action, options] { action = [options] { RunSend(*options); }; });
}

} // namespace zentrav
