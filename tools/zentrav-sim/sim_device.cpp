#include "sim_device.h"

#include "sim_framing.h"
#include "sim_records.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace sim {

namespace {

const uint8_t kStartSequence[4] = {0xA0, 0x0A, 0x50, 0x05};

const std::vector<int> kDefaultRates = {0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// MediaTek command numbers the chip knows and acknowledges with "3, done" (queries
// with an answer of their own are handled apart).
const int kKnownMtkCommands[] = {0,   101, 102, 103, 104, 120, 127, 161, 183, 184,
                                 185, 186, 187, 220, 223, 225, 251, 253, 255, 286,
                                 300, 301, 313, 314, 319, 330, 331, 335, 351, 352,
                                 386, 390, 397, 400, 401, 413, 414, 430, 605, 869};

struct FixedAnswer {
    int command;
    const char *body;
};

const FixedAnswer kMtkQueries[] = {
    {400, "PMTK500,1000,0,0,0.0,0.0"}, // fix interval 1 s
    {401, "PMTK501,2"},                // DGPS source: WAAS
    {413, "PMTK513,1"},                // SBAS on
    {430, "PMTK530,0"},                // datum WGS84
};

struct LoggerItem {
    int item;
    const char *value;
};

// Logger status items besides 8 (the recorded length): format, mode and the
// time/distance/speed criteria of a logger that records on every fix.
const LoggerItem kLoggerItems[] = {
    {1, "0002003F"}, {2, "00000000"}, {3, "15"}, {4, "0"},         {5, "0"},
    {6, "00000001"}, {7, "0"},        {9, "0"},  {10, "00000000"},
};

uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string Join(const std::vector<std::string> &fields, size_t from) {
    std::string out;
    for (size_t i = from; i < fields.size(); ++i) {
        if (i > from)
            out += ',';
        out += fields[i];
    }
    return out;
}

// The record stream: logger data sentences of the record area, addresses rising.
class RecordStream : public PieceSource {
  public:
    RecordStream(const MemoryImage &memory, uint32_t address, uint32_t length, uint32_t perLine,
                 std::string prefix, double gapMs = 0)
        : memory_(memory), address_(address), left_(length), perLine_(perLine),
          prefix_(std::move(prefix)), gapMs_(gapMs) {}
    bool next(Piece &piece) override {
        if (left_ == 0)
            return false;
        uint32_t n = std::min(left_, perLine_);
        uint8_t bytes[2048];
        memory_.read(address_, bytes, n);
        std::string body = prefix_ + "182,8," + Hex8(address_) + ",";
        AppendHexBytes(body, bytes, n);
        piece.bytes = MakeSentence(body);
        piece.sentence = true;
        piece.gapMs = gapMs_;
        address_ += n;
        left_ -= n;
        return true;
    }

  private:
    const MemoryImage &memory_;
    uint32_t address_, left_, perLine_;
    std::string prefix_;
    double gapMs_;
};

// The raw bytes of a read request, for the download agent.
class MemoryStream : public PieceSource {
  public:
    MemoryStream(const MemoryImage &memory, uint32_t address, uint32_t length, double pauseMs)
        : memory_(memory), address_(address), left_(length), pauseMs_(pauseMs) {}
    bool next(Piece &piece) override {
        if (left_ == 0)
            return false;
        uint32_t n = std::min<uint32_t>(left_, 4096);
        piece.bytes.resize(n);
        memory_.read(address_, reinterpret_cast<uint8_t *>(piece.bytes.data()), n);
        piece.sentence = false;
        piece.gapMs = first_ ? pauseMs_ : 0;
        first_ = false;
        address_ += n;
        left_ -= n;
        return true;
    }

  private:
    const MemoryImage &memory_;
    uint32_t address_, left_;
    double pauseMs_;
    bool first_ = true;
};

} // namespace

Device::Device(const DeviceConfig &config, MemoryImage &memory, ReplySink &sink)
    : config_(config), memory_(memory), sink_(sink), rates_(kDefaultRates) {}

const char *Device::ModeName(Mode mode) {
    switch (mode) {
    case Mode::Application:
        return "application";
    case Mode::BootRom:
        return "boot-rom";
    case Mode::BootLoader:
        return "boot-loader";
    case Mode::DownloadAgent:
        return "download-agent";
    }
    return "?";
}

void Device::setMode(Mode mode) {
    if (mode != Mode::Application)
        sink_.cancelBackground();
    mode_ = mode;
    line_.clear();
    skipping_ = false;
    packet_.clear();
    startIndex_ = 0;
    nextSettingsText_ = 0;
    bootRomSince_ = now_;
    sink_.note(std::string("mode ") + ModeName(mode));
}

void Device::powerOn() {
    if (mode_ != Mode::Application)
        setMode(Mode::Application);
    line_.clear();
    skipping_ = false;
    nextSettingsText_ = 0;
}

void Device::hostOpened() {
    if (config_.staleLines == 0 || mode_ != Mode::Application)
        return;
    // From the start of the record area, as the transfer of a download would be; the
    // lines carry the bytes they would carry for any host.
    uint64_t length = uint64_t(config_.staleLines) * config_.bytesPerLine;
    Reply r;
    r.tags = {"stale"};
    r.more = std::make_unique<RecordStream>(
        memory_, kRecordAreaAddress,
        static_cast<uint32_t>(std::min<uint64_t>(length, kRecordAreaSize)), config_.bytesPerLine,
        config_.loggerPrefix, config_.staleGapMs);
    sink_.note("still streaming for an earlier host: " + std::to_string(config_.staleLines) +
               " lines");
    sink_.submitBackground(std::move(r));
}

void Device::feed(const uint8_t *bytes, size_t count, double now) {
    now_ = now;
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        switch (mode_) {
        case Mode::Application:
            feedApplication(b);
            break;
        case Mode::BootRom:
            feedStartSequence(b);
            break;
        case Mode::BootLoader:
        case Mode::DownloadAgent:
            lastPacketByte_ = now;
            // A new start sequence restarts the boot loader: a host whose session broke
            // off can begin again without a power cycle.
            if (packet_.empty() && (startIndex_ > 0 || b == kStartSequence[0]) &&
                feedStartSequence(b))
                break;
            feedLoader(b);
            break;
        }
    }
}

void Device::tick(double now) {
    now_ = now;
    if ((mode_ == Mode::BootLoader || mode_ == Mode::DownloadAgent) &&
        (!packet_.empty() || startIndex_ > 0) && now - lastPacketByte_ >= config_.packetTimeoutMs) {
        sink_.note("incomplete packet dropped");
        packet_.clear();
        startIndex_ = 0;
    }
    if (mode_ == Mode::BootRom && now - bootRomSince_ >= config_.bootRomTimeoutMs) {
        // The boot ROM starts the application when no start sequence comes.
        sink_.note("no start sequence");
        setMode(Mode::Application);
    }
}

double Device::nextTimer() const {
    double next = std::numeric_limits<double>::infinity();
    if ((mode_ == Mode::BootLoader || mode_ == Mode::DownloadAgent) &&
        (!packet_.empty() || startIndex_ > 0))
        next = lastPacketByte_ + config_.packetTimeoutMs;
    if (mode_ == Mode::BootRom)
        next = std::min(next, bootRomSince_ + config_.bootRomTimeoutMs);
    return next;
}

// --- Application ------------------------------------------------------------------------

void Device::feedApplication(uint8_t byte) {
    if (skipping_) {
        if (byte == '$') {
            skipping_ = false;
            line_ = "$";
        } else if (byte == '\n') {
            skipping_ = false;
        }
        return;
    }
    if (line_.empty()) {
        if (byte == '$')
            line_ = "$";
        return; // noise between sentences
    }
    if (byte == '\n') {
        handleLine();
        line_.clear();
        return;
    }
    if (line_.size() >= kMaxLineLength) {
        size_t last = line_.rfind('$');
        if (last != std::string::npos && last > 0) {
            line_.erase(0, last);
        } else {
            sink_.note("overlong line dropped");
            line_.clear();
            skipping_ = byte != '$';
            if (byte == '$')
                line_ = "$";
            return;
        }
    }
    line_ += static_cast<char>(byte);
}

void Device::handleLine() {
    size_t start = 0;
    std::string_view body;
    if (!FindCheckedSentence(line_, start, body)) {
        sink_.note("line ignored (no sentence with a good checksum)");
        return;
    }
    std::string raw = line_.substr(start);
    raw += '\n';
    handleSentence(raw, std::string(body));
}

void Device::answer(std::vector<std::string> tags, const std::string &body) {
    sink_.submit(MakeReply(std::move(tags), MakeSentence(body), true));
}

void Device::handleSentence(const std::string &raw, const std::string &body) {
    std::vector<std::string> fields;
    for (std::string_view f : SplitFields(body))
        fields.emplace_back(f);
    // The device works one command at a time: a new one ends a record stream.
    sink_.cancelStreams();
    settingsWritten_ = false;
    if (fields[0].compare(0, 4, "PZRV") == 0)
        handleZrv(raw, fields);
    else if (fields[0].compare(0, 4, "PMTK") == 0)
        handleMtk(fields);
    else
        sink_.note("sentence ignored: " + fields[0]);
    // Only back-to-back settings writes go on to text 1.
    if (!settingsWritten_)
        nextSettingsText_ = 0;
}

void Device::handleZrv(const std::string &raw, const std::vector<std::string> &fields) {
    const std::string number = fields[0].substr(4);
    if (number == "998") {
        // The session start: echoed as received, then the application hands over to the
        // boot ROM, which waits for the start sequence.
        Reply r = MakeReply({"PZRV998", "session"}, raw, true);
        r.onDone = [this] { setMode(Mode::BootRom); };
        sink_.submit(std::move(r));
    } else if (number == "1600") {
        handleZrv1600(fields);
    } else if (number == "997") {
        answer({"PZRV997", "identity"}, "PZRV997,0," + config_.identity[0] + "," +
                                            config_.identity[1] + "," + config_.identity[2]);
    } else if (number == "182") {
        handleLogger(fields, "PZRV");
    } else {
        sink_.note("command ignored: " + fields[0]);
    }
}

void Device::handleZrv1600(const std::vector<std::string> &fields) {
    uint32_t address = 0;
    if (fields.size() < 3 || !ParseHex32(fields[2], address)) {
        sink_.note("1600 without an address ignored");
        return;
    }
    const std::string &sub = fields[1];
    if (sub == "2") {
        if (address == kInfoAddress) {
            answer({"PZRV1600", "info"}, "PZRV1600,2," + Hex8(address) + "," +
                                             readText(kInfoAddress, MemoryImage::kPageSize));
            return;
        }
        long which = 0;
        if (address == kSettingsAddress && (fields.size() < 4 || ParseDecimal(fields[3], which)) &&
            (which == 0 || which == 1)) {
            answer({"PZRV1600", "settings-read"},
                   "PZRV1600,2," + Hex8(address) + "," +
                       readText(kSettingsAddress + kSettingsFieldSize * which, kSettingsFieldSize));
            return;
        }
        sink_.note("read of an unknown address ignored");
    } else if (sub == "1") {
        if (address != kSettingsAddress || fields.size() < 4) {
            sink_.note("write of an unknown address ignored");
            return;
        }
        // The field as it came (a text may hold ","), in its 32-byte slot.
        std::string field = Join(fields, 3).substr(0, kSettingsFieldSize);
        uint8_t slot[kSettingsFieldSize] = {};
        std::copy(field.begin(), field.end(), slot);
        memory_.write(kSettingsAddress + kSettingsFieldSize * nextSettingsText_, slot, sizeof slot);
        nextSettingsText_ ^= 1;
        settingsWritten_ = true;
        answer({"PZRV1600", "settings-write"}, "PZRV1600,1," + Hex8(address));
    } else if (sub == "0") {
        int status = config_.eraseStatus;
        if (status == 1)
            memory_.eraseSector(address);
        answer({"PZRV1600", "erase"}, "PZRV1600,0," + Hex8(address) + "," + std::to_string(status));
    } else {
        sink_.note("1600 sub-command ignored");
    }
}

void Device::handleLogger(const std::vector<std::string> &fields, const std::string &prefix) {
    const std::string tag = prefix + "182";
    long sub = 0;
    if (fields.size() < 2 || !ParseDecimal(fields[1], sub)) {
        sink_.note("logger command without a sub-command ignored");
        return;
    }
    if (sub == 2) {
        long item = 0;
        if (fields.size() < 3 || !ParseDecimal(fields[2], item)) {
            sink_.note("logger query without an item ignored");
            return;
        }
        std::string value;
        if (item == 8)
            value = Hex8(recordLength_);
        for (const LoggerItem &li : kLoggerItems)
            if (li.item == item)
                value = li.value;
        if (value.empty()) {
            answer({tag, "ack"}, "PMTK001,182,2,1");
            return;
        }
        answer({tag, "status"},
               config_.loggerPrefix + "182,3," + std::to_string(item) + "," + value);
    } else if (sub == 7) {
        uint32_t address = 0, length = 0;
        if (fields.size() < 4 || !ParseHex32(fields[2], address) ||
            !ParseHex32(fields[3], length)) {
            sink_.note("logger read without address and length ignored");
            return;
        }
        const uint64_t end = uint64_t(kRecordAreaAddress) + kRecordAreaSize;
        if (address < kRecordAreaAddress || address >= end) {
            sink_.note("logger read outside the record area ignored");
            return;
        }
        // Never past the end of the record area, however much the host asks for.
        length = static_cast<uint32_t>(std::min<uint64_t>(length, end - address));
        // One transfer at a time: this one takes the place of one still going for an
        // earlier host.
        sink_.cancelBackground();
        Reply r;
        r.tags = {tag, "stream"};
        r.stream = true;
        r.more = std::make_unique<RecordStream>(memory_, address, length, config_.bytesPerLine,
                                                config_.loggerPrefix);
        sink_.submit(std::move(r));
    } else {
        answer({tag, "ack"}, "PMTK001,182," + std::to_string(sub) + ",3");
    }
}

void Device::handleMtk(const std::vector<std::string> &fields) {
    const std::string numberText = fields[0].substr(4);
    long number = 0;
    if (!ParseDecimal(numberText, number) || number < 0) {
        std::string shown;
        for (char c : numberText)
            if (shown.size() < 8 && std::isalnum(static_cast<unsigned char>(c)))
                shown += c;
        answer({"PMTK"}, "PMTK001," + shown + ",0"); // invalid packet
        return;
    }
    std::vector<std::string> tags = {"PMTK", "PMTK" + numberText};
    const std::string n = std::to_string(number);
    if (number == 182) {
        handleLogger(fields, "PMTK");
        return;
    }
    if (number == 605) {
        answer(tags, "PMTK705," + config_.release[0] + "," + config_.release[1] + "," +
                         config_.release[2] + "," + config_.release[3]);
        return;
    }
    if (number == 414) {
        std::string body = "PMTK514";
        for (int r : rates_)
            body += "," + std::to_string(r);
        answer(tags, body);
        return;
    }
    if (number == 314) {
        std::vector<int> rates;
        bool good = true;
        if (fields.size() == 2 && fields[1] == "-1") {
            rates = kDefaultRates;
        } else if (fields.size() == kDefaultRates.size() + 1) {
            for (size_t i = 1; i < fields.size() && good; ++i) {
                long v = 0;
                good = ParseDecimal(fields[i], v) && v >= 0 && v <= 5;
                rates.push_back(static_cast<int>(v));
            }
        } else {
            good = false;
        }
        if (good)
            rates_ = rates;
        answer(tags, "PMTK001,314," + std::string(good ? "3" : "0"));
        return;
    }
    for (const FixedAnswer &q : kMtkQueries) {
        if (q.command == number) {
            answer(tags, q.body);
            return;
        }
    }
    bool known = std::find(std::begin(kKnownMtkCommands), std::end(kKnownMtkCommands), number) !=
                 std::end(kKnownMtkCommands);
    answer(tags, "PMTK001," + n + (known ? ",3" : ",1"));
}

std::string Device::readText(uint32_t address, size_t limit) const {
    std::string text;
    uint8_t bytes[MemoryImage::kPageSize];
    limit = std::min(limit, sizeof bytes);
    memory_.read(address, bytes, limit);
    for (size_t i = 0; i < limit; ++i) {
        // Erased flash, the end of a text, or anything that cannot stand in a sentence.
        if (bytes[i] < 0x20 || bytes[i] >= 0x7F)
            break;
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

// --- Boot ROM and boot loader -------------------------------------------------------------

bool Device::feedStartSequence(uint8_t byte) {
    if (byte == kStartSequence[startIndex_] || byte == kStartSequence[0]) {
        if (byte != kStartSequence[startIndex_])
            startIndex_ = 0;
        // The boot ROM answers every byte of the sequence with its complement, at once.
        Reply r = MakeReply({"start"}, std::string(1, static_cast<char>(~byte)), false);
        sink_.submit(std::move(r));
        bootRomSince_ = now_;
        if (++startIndex_ == sizeof kStartSequence) {
            setMode(Mode::BootLoader);
        }
        return true;
    }
    startIndex_ = 0;
    return false;
}

void Device::feedLoader(uint8_t byte) {
    if (packet_.empty() && byte != 0xA1 && byte != 0xA5 && byte != 0xA8)
        return; // not the start of a packet
    packet_.push_back(byte);
    if (packet_.size() < 9)
        return;
    const uint8_t command = packet_[0];
    const uint32_t length = Le32(&packet_[5]);
    if (packet_.size() == 9) {
        bool good = (command == 0xA1 && length <= kMaxWriteLength) ||
                    (command == 0xA5 && length <= kMaxReadLength) ||
                    (command == 0xA8 && length == 1);
        if (!good) {
            // Not a packet after all: look for one from the next byte on.
            std::vector<uint8_t> rest(packet_.begin() + 1, packet_.end());
            packet_.clear();
            for (uint8_t b : rest)
                feedLoader(b);
            return;
        }
    }
    if (command == 0xA1 && packet_.size() < 9 + size_t(length))
        return;
    runPacket();
    packet_.clear();
}

void Device::runPacket() {
    const uint8_t command = packet_[0];
    const uint32_t address = Le32(&packet_[1]);
    const uint32_t length = Le32(&packet_[5]);
    std::string echo(packet_.begin(), packet_.end());
    // One request at a time: a new packet ends a read still going out.
    sink_.cancelStreams();
    if (command == 0xA1) {
        if (!memory_.write(address, packet_.data() + 9, length))
            sink_.note("memory budget exhausted: write not kept");
        else if (config_.corruptFlash && config_.corruptAddress - address < length) {
            uint8_t wrong = static_cast<uint8_t>(~packet_[9 + (config_.corruptAddress - address)]);
            memory_.write(config_.corruptAddress, &wrong, 1);
            sink_.note("flash byte corrupted as asked");
        }
        sink_.submit(MakeReply({"A1", "packet"}, echo, false));
    } else if (command == 0xA5) {
        if (config_.readEchoWithData && mode_ == Mode::DownloadAgent && length > 0) {
            // One piece: the echo with the first data behind it; the rest streams on.
            MemoryStream stream(memory_, address, length, 0);
            Piece first;
            stream.next(first);
            Reply r = MakeReply({"A5", "packet", "A5data"}, echo + first.bytes, false);
            uint32_t taken = static_cast<uint32_t>(first.bytes.size());
            if (taken < length)
                r.more =
                    std::make_unique<MemoryStream>(memory_, address + taken, length - taken, 0);
            r.stream = true;
            sink_.submit(std::move(r));
            return;
        }
        sink_.submit(MakeReply({"A5", "packet"}, echo, false));
        if (mode_ != Mode::DownloadAgent) {
            // The boot loader itself cannot read flash out; only the agent sends data.
            sink_.note("read request outside the download agent: no data");
            return;
        }
        if (length == 0)
            return;
        Reply data;
        data.tags = {"A5data"};
        data.stream = true;
        data.more = std::make_unique<MemoryStream>(memory_, address, length, config_.dataPauseMs);
        sink_.submit(std::move(data));
    } else {
        Reply r = MakeReply({"A8", "packet"}, echo, false);
        if (address == kApplicationAddress) {
            r.onDone = [this] { setMode(Mode::Application); };
        } else if (address == kDownloadAgentAddress) {
            r.onDone = [this] { setMode(Mode::DownloadAgent); };
        } else {
            sink_.note("jump to " + Hex8(address) + ": nothing runs there, staying");
        }
        sink_.submit(std::move(r));
    }
}

} // namespace sim
