// $PZRV replies: command number, sub-command, then the data fields of a leaf handler.
#include <cstddef>

#include "replies/commands.h"
#include "replies/replies.h"
#include "replies/replies_fields.h"

namespace {

// Leaves get the command handler's reader positioned after the sub-command; each reads
// with a fresh buffer of its own unless it says otherwise.
typedef int (*LeafHandler)(const FieldReader &afterSubCommand, int family,
                           DeviceInfoRecord *record);

int ReadIdentityData(const FieldReader &afterSubCommand, int, DeviceInfoRecord *record) {
    FieldReader fields = afterSubCommand.Fresh();
    fields.Hexadecimal(&record->identityValue);
    fields.Text(record->identityText2);
    fields.Text(record->identityText1);
    fields.Next();
    fields.Text(record->infoText);
    return 1;
}

// The settings and information texts that the device operations take from replyData
// need their zero byte.
int ReadMemoryData(const FieldReader &afterSubCommand, int, DeviceInfoRecord *record) {
    FieldReader fields = afterSubCommand.Fresh();
    fields.Hexadecimal(&record->replyAddress);
    fields.TerminatedText(record->replyData, kReplyDataSize);
    return 1;
}

// The address names the memory the status belongs to; a reply without its status field
// gives the address read as decimal.
int ReadAddressedStatus(const FieldReader &afterSubCommand, int, DeviceInfoRecord *) {
    FieldReader fields = afterSubCommand.Fresh();
    fields.Next();
    return fields.Decimal();
}

int ReadStatus(const FieldReader &afterSubCommand, int, DeviceInfoRecord *) {
    FieldReader fields = afterSubCommand.Fresh();
    return fields.Decimal();
}

int ReadIdentityTexts(const FieldReader &afterSubCommand, int family, DeviceInfoRecord *record) {
    FieldReader fields = afterSubCommand.Fresh();
    fields.Text(record->identityText1);
    fields.Text(record->identityText2);
    if (family == 0)
        fields.Text(record->identityText3);
    return 1;
}

int ReadIdentityPair(const FieldReader &afterSubCommand, int, DeviceInfoRecord *record) {
    FieldReader fields = afterSubCommand.Fresh();
    fields.Text(record->identityText1);
    fields.Text(record->identityText2);
    return 1;
}

// 999 reads its value with the command handler's own buffer: without a data field the
// sub-command's text is converted again, so "$PZRV999,1" gives 1.
int ReadCommandValue(const FieldReader &afterSubCommand, int, DeviceInfoRecord *) {
    FieldReader fields = afterSubCommand;
    return fields.Decimal();
}

struct SubCommandRow {
    int subCommand;
    LeafHandler handler;
    bool setsStatus; // replyStatus takes the handler's result
};

struct SubCommandTable {
    const SubCommandRow *rows;
    size_t count;
    int otherResult; // for a sub-command without a row
    bool otherSetsStatus;
};

template <size_t N>
constexpr SubCommandTable TableOf(const SubCommandRow (&rows)[N], int otherResult,
                                  bool otherSetsStatus) {
    return SubCommandTable{rows, N, otherResult, otherSetsStatus};
}

constexpr SubCommandRow k510Rows[] = {
    {2, ReadIdentityData, true},
};

// Sub-command 1 is a prefix that ParseZrv770 follows before it routes here.
constexpr SubCommandRow k770Rows[] = {
    {2, ReadMemoryData, true}, {3, ReadAddressedStatus, true}, {6, ReadStatus, true},
    {7, ReadStatus, true},     {8, ReadStatus, true},          {9, ReadStatus, true},
};

constexpr SubCommandRow k997Rows[] = {
    {0, ReadIdentityTexts, true},
};

constexpr SubCommandRow k999Rows[] = {
    {0, ReadCommandValue, true},
    {1, ReadCommandValue, true},
    {9, ReadIdentityPair, false},
};

// An erase status of 0 keeps the exchange waiting; an unknown 1600 sub-command ends it.
constexpr SubCommandRow k1600Rows[] = {
    {0, ReadAddressedStatus, true},
    {2, ReadMemoryData, true},
};

constexpr SubCommandTable k510Table = TableOf(k510Rows, 0, true);
constexpr SubCommandTable k770Table = TableOf(k770Rows, 0, true);
constexpr SubCommandTable k997Table = TableOf(k997Rows, 0, true);
constexpr SubCommandTable k999Table = TableOf(k999Rows, 0, false);
constexpr SubCommandTable k1600Table = TableOf(k1600Rows, 1, true);

int RouteSubCommand(const SubCommandTable &table, int subCommand, const FieldReader &fields,
                    int family, DeviceInfoRecord *record) {
    for (size_t i = 0; i < table.count; ++i) {
        const SubCommandRow &row = table.rows[i];
        if (row.subCommand != subCommand)
            continue;
        int result = row.handler(fields, family, record);
        if (row.setsStatus)
            record->replyStatus = result;
        return result;
    }
    if (table.otherSetsStatus)
        record->replyStatus = table.otherResult;
    return table.otherResult;
}

int ParseWithTable(const SubCommandTable &table, int family, const char *rest, int restLength,
                   DeviceInfoRecord *record) {
    FieldReader fields(rest, restLength);
    int subCommand = fields.Decimal();
    record->replySubCommand = subCommand;
    return RouteSubCommand(table, subCommand, fields, family, record);
}

// Logger replies have the same form after either prefix.
constexpr NumberRow kCommands[] = {
    {kCommandLogger, ParseLoggerReply}, {kCommandIdentityData, ParseZrv510},
    {kCommandMemoryReply, ParseZrv770}, {kCommandIdentity, ParseZrv997},
    {kCommandValue, ParseZrv999},       {kCommandMemory, ParseZrv1600},
};

} // namespace

int ParseZrvSentence(int slot, int family, const char *sentence, int length,
                     DeviceInfoRecord *record, DownloadWindow *download) {
    FieldReader fields = ReaderAfterPrefix(sentence, length);
    int command = fields.Decimal();
    record->replyCommand = command;
    return RouteByNumber(kCommands, command, slot, family, fields, record, download);
}

int ParseZrv510(int, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *) {
    return ParseWithTable(k510Table, family, rest, restLength, record);
}

// A 770 reply may carry any number of sub-command 1 prefixes; each is followed by the
// real sub-command in a freshly emptied buffer, so a chain that runs out reads 0. A loop,
// not recursion: a 16 KB line of ",1" would otherwise nest thousands of calls deep.
int ParseZrv770(int, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *) {
    FieldReader fields(rest, restLength);
    int subCommand = fields.Decimal();
    record->replySubCommand = subCommand;
    while (subCommand == 1) {
        fields.Clear();
        subCommand = fields.Decimal();
        record->replySubCommand = subCommand;
    }
    return RouteSubCommand(k770Table, subCommand, fields, family, record);
}

int ParseZrv997(int, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *) {
    return ParseWithTable(k997Table, family, rest, restLength, record);
}

int ParseZrv999(int, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                DownloadWindow *) {
    return ParseWithTable(k999Table, family, rest, restLength, record);
}

int ParseZrv1600(int, int family, const char *rest, int restLength, DeviceInfoRecord *record,
                 DownloadWindow *) {
    return ParseWithTable(k1600Table, family, rest, restLength, record);
}
