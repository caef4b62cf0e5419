// What the manual pages say beyond --help: examples, environment and files of each
// subcommand. Every example line is run by the tests against the simulated device (with
// its port replaced by `sim`), in one folder that holds rounds.bin, rounds.bin.partial,
// update.bin, DlDa.bin and track.bin, so keep them runnable as they stand. A new
// subcommand needs its entry here: the tests want examples, environment and files on every
// page.
#include "cli/manual.h"

#include "ZentravComm.h"

namespace zentrav {

namespace {

const ManualEntry kPortEnvironment[] = {
    {"ZENTRAV_PORT", "The port when no --port is given."},
    {"ZENTRAV_COMn", "The device path of port number n (for example ZENTRAV_COM3=/dev/ttyUSB0); "
                     "otherwise the serial devices present are numbered from 1 as "
                     "'zentrav ports' lists them."},
    {"ZENTRAV_SIM", "The zentrav-sim program that --port sim starts (else the one beside zentrav, "
                    "or on PATH)."},
};
const ManualEntry kZoneEnvironment[] = {
    {"TZ", "The host's zone, for --tz local."},
    {"TZDIR", "The folder of the zone database for --tz (default /usr/share/zoneinfo)."},
};
const ManualEntry kAgentEnvironment[] = {
    {"ZENTRAV_DLDA", "The download agent file the library loads."},
    {"XDG_DATA_HOME", "Without ZENTRAV_DLDA, the agent is $XDG_DATA_HOME/zentrav/DlDa.bin."},
};
const ManualEntry kPortFiles[] = {
    {"/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*", "The serial ports numbered by 'zentrav ports'."},
    {"/lib/udev/rules.d/60-zentrav.rules",
     "Gives the user at the machine access to the device's USB bridge; without it, join the "
     "group dialout."},
};
const ManualEntry kZoneFiles[] = {
    {"/usr/share/zoneinfo", "The zone database that --tz names come from."},
};
const ManualEntry kStoreEnvironment[] = {
    {"ZENTRAV_STORE", "The history store, when no --store is given: a file's path, or "
                      "postgresql://... for a shared server."},
    {"XDG_DATA_HOME", "Without ZENTRAV_STORE, the store is $XDG_DATA_HOME/zentrav/rounds.db."},
};
const ManualEntry kStoreFiles[] = {
    {"~/.local/share/zentrav/rounds.db",
     "The history store, without --store, ZENTRAV_STORE and XDG_DATA_HOME."},
    {"rounds.db.vN.bak", "The copy of a store taken before it was upgraded from version N."},
};
const ManualEntry kAgentFiles[] = {
    {"~/.local/share/zentrav/DlDa.bin",
     "The download agent, without ZENTRAV_DLDA and XDG_DATA_HOME."},
};

template <size_t N, size_t M>
std::vector<ManualEntry> Join(const ManualEntry (&a)[N], const ManualEntry (&b)[M]) {
    std::vector<ManualEntry> out(a, a + N);
    out.insert(out.end(), b, b + M);
    return out;
}
template <size_t N> std::vector<ManualEntry> Of(const ManualEntry (&a)[N]) {
    return std::vector<ManualEntry>(a, a + N);
}
std::vector<ManualEntry> Plus(std::vector<ManualEntry> a, const std::vector<ManualEntry> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<ManualSections> &AllSections() {
    static const std::vector<ManualSections> kSections = {
        {"",
         {{"Show the device information of the simulated device.", "zentrav --port sim info"},
          {"Download the rounds from the first serial port and convert them.",
           "zentrav --port 1 download rounds.bin --csv rounds.csv --kml rounds.kml"},
          {"The scorecard of the rounds, in Berlin's time.",
           "zentrav summary rounds.bin --tz Europe/Berlin"}},
         Join(kPortEnvironment, kZoneEnvironment),
         Join(kPortFiles, kZoneFiles)},
        {"ports",
         {{"List the serial ports present.", "zentrav ports"},
          {"The same as JSON.", "zentrav ports --json"},
          {"Ask each port for a device and show which answers where.", "zentrav ports --probe"}},
         {{"ZENTRAV_COMn", "A port number named through the environment counts as present."}},
         Of(kPortFiles)},
        {"info",
         {{"Show the device information.", "zentrav --port 1 info"},
          {"The same as JSON, with the raw field names.",
           "zentrav info --port /dev/ttyUSB0 --json"}},
         Of(kPortEnvironment),
         Of(kPortFiles)},
        {"settings",
         {{"Read the two settings texts.", "zentrav --port 1 settings get"},
          {"Write them.", "zentrav --port 1 settings set \"PLAYER ONE\" \"HOME COURSE\""}},
         Of(kPortEnvironment),
         Of(kPortFiles)},
        {"download",
         {{"Download the recorded rounds into rounds.bin.", "zentrav --port 1 download rounds.bin"},
          {"Download and convert them in the same run, with times in London's zone.",
           "zentrav --port /dev/ttyUSB0 download rounds.bin --csv rounds.csv --gpx rounds.gpx "
           "--tz Europe/London"},
          {"Continue a download that broke off (from rounds.bin.partial), or start again when "
           "the device holds other data now.",
           "zentrav --port 1 download rounds.bin --resume --restart"},
          {"For a script: one line of JSON with the path, bytes, SHA-256 and time.",
           "zentrav --port 1 download rounds.bin --json"}},
         Plus(Join(kPortEnvironment, kZoneEnvironment), {}),
         Plus(Join(kPortFiles, kZoneFiles),
              {{"FILE.partial", "What a download that did not complete kept (FILE.partial.2, ... "
                                "when that exists)."}})},
        {"convert",
         {{"Convert a record file to CSV and KML.",
           "zentrav convert rounds.bin --csv rounds.csv --kml rounds.kml"},
          {"GPX on standard output, its track points counted.",
           "zentrav convert rounds.bin --gpx - | grep -c '<trkpt '"}},
         Of(kZoneEnvironment),
         Of(kZoneFiles)},
        {"summary",
         {{"The scorecard of each round.", "zentrav summary rounds.bin"},
          {"As JSON, times in New York's zone.",
           "zentrav summary rounds.bin --json --tz America/New_York"}},
         Of(kZoneEnvironment),
         Of(kZoneFiles)},
        {"logger",
         {{"List the sectors of a logger log.", "zentrav logger track.bin"},
          {"Its points as NMEA (GGA and RMC only) and GPX.",
           "zentrav logger track.bin --nmea track.nmea --mask GGA,RMC --gpx track.gpx"}},
         Of(kZoneEnvironment),
         Of(kZoneFiles)},
        {"flash",
         {{"Program the device flash from an update file.", "zentrav --port 1 flash update.bin"},
          {"Check the update file, the device and the agent first, writing nothing.",
           "zentrav --port 1 flash update.bin --dry-run"},
          {"Program it and read it back through the download agent DlDa.bin to compare.",
           "zentrav --port 1 flash update.bin --verify --agent DlDa.bin"}},
         Join(kPortEnvironment, kAgentEnvironment),
         Join(kPortFiles, kAgentFiles)},
        {"load-agent",
         {{"Load a download agent and send the device back to its application.",
           "zentrav --port 1 load-agent DlDa.bin"}},
         Of(kPortEnvironment),
         Of(kPortFiles)},
        {"read-mem",
         {{"Read 4 KiB of flash from 0x08000000 with the agent DlDa.bin.",
           "zentrav --port 1 read-mem 0x08000000 4096 boot.bin --agent DlDa.bin"},
          {"The same with a result for scripts.",
           "zentrav --port 1 read-mem 0x08000000 4096 boot.bin --agent DlDa.bin --json"}},
         Join(kPortEnvironment, kAgentEnvironment),
         Plus(Join(kPortFiles, kAgentFiles),
              {{"FILE.partial", "What a read that did not complete kept."}})},
        {"erase",
         {{"Erase the first sector of the record area, without asking.",
           "zentrav --port 1 erase 0x00400000 --yes"}},
         Of(kPortEnvironment),
         Of(kPortFiles)},
        {"erase-rounds",
         {{"Erase the recorded rounds, once they are downloaded.",
           "zentrav --port 1 erase-rounds --yes"}},
         Of(kPortEnvironment),
         Of(kPortFiles)},
        {"ini",
         {{"Write the default keys into zentrav.ini (kept otherwise).", "zentrav ini zentrav.ini"}},
         {},
         {{"FILE", "The ini file; its other keys and comments are kept."}}},
        {"send",
         {{"Ask for the identity texts and show the exchange.",
           "zentrav --port 1 send '$PZRV997*'"},
          {"A logger query, with up to two attempts.",
           "zentrav --port 1 send '$PZRV182,2,8*' --kind 0x20 --attempts 2"}},
         Of(kPortEnvironment),
         Of(kPortFiles)},
        {"sync",
         {{"Keep the rounds the device recorded that the store has not seen.",
           "zentrav --port 1 sync"},
          {"Once more, with the result for scripts: nothing new, a few hundred bytes read.",
           "zentrav --port 1 sync --json"}},
         Plus(Of(kPortEnvironment), Of(kStoreEnvironment)),
         Plus(Of(kPortFiles), Of(kStoreFiles))},
        {"import",
         {{"Keep the rounds of a record file downloaded earlier.", "zentrav import rounds.bin"},
          {"Again: every round is known, nothing is added.", "zentrav import rounds.bin --json"}},
         Of(kStoreEnvironment),
         Of(kStoreFiles)},
        {"rounds",
         {{"Keep the rounds of a record file, then list them.", "zentrav import rounds.bin"},
          {"The kept rounds, dates in Berlin's time.", "zentrav rounds --tz Europe/Berlin"},
          {"The scorecard of round 1.", "zentrav rounds show 1"},
          {"Round 1 as GPX.", "zentrav rounds export 1 --gpx round1.gpx"}},
         Plus(Of(kStoreEnvironment), Of(kZoneEnvironment)),
         Plus(Of(kStoreFiles), Of(kZoneFiles))},
        {"stats",
         {{"Keep the rounds of a record file.", "zentrav import rounds.bin"},
          {"Scores, strokes per hole, first shots and the trend of the last 10 rounds.",
           "zentrav stats --last 10"},
          {"The same as JSON.", "zentrav stats --json"}},
         Of(kStoreEnvironment),
         Of(kStoreFiles)},
        {"courses",
         {{"The courses the store knows.", "zentrav courses"},
          {"The same as JSON.", "zentrav courses --json"}},
         Of(kStoreEnvironment),
         Of(kStoreFiles)},
        {"store",
         {{"Keep the rounds of a record file, then copy the whole history into another file.",
           "zentrav import rounds.bin"},
          {"The copy, checked by counting and hashing every table.",
           "zentrav store copy rounds.db copy.db"}},
         Of(kStoreEnvironment),
         Plus(Of(kStoreFiles), {{"~/.pgpass", "Passwords of PostgreSQL servers, as libpq reads "
                                              "them (never write one into a store URL)."}})},
        {"report",
         {{"The rounds of a record file as one HTML file, lengths in yards.",
           "zentrav report --from rounds.bin --html rounds.html --unit yd"},
          {"Keep them, then report the last round kept, times in Berlin's zone.",
           "zentrav import rounds.bin"},
          {"The report of the last round kept.",
           "zentrav report --html last.html --tz Europe/Berlin"}},
         Plus(Of(kStoreEnvironment), Of(kZoneEnvironment)),
         Plus(Of(kStoreFiles), Of(kZoneFiles))},
        {"serve",
         {{"Keep the rounds of a record file.", "zentrav import rounds.bin"},
          {"Show the kept rounds at http://127.0.0.1:8765/ until Ctrl-C (here on a free port).",
           "zentrav serve --listen 127.0.0.1:0"}},
         Plus(Of(kStoreEnvironment),
              {{"ZENTRAV_SERVE_TOKEN", "With --allow-remote, the access token every request "
                                       "must carry (else one is made and printed)."}}),
         Of(kStoreFiles)},
    };
    return kSections;
}

const std::vector<ManualTopic> &AllTopics() {
    static const std::vector<ManualTopic> kTopics = {
        {"serve",
         "PAGES AND ANSWERS",
         "Pages are HTML with the report's style sheet and no script; the answers for scripts "
         "are JSON (application/json). DATE is a day of the calendar, YYYY-MM-DD, in the zone "
         "of --tz; from and to are included. A filter value that is not one (from=2024-02-30, "
         "course=x) is refused with status 400: a page shows its filter form with the "
         "reason, JSON gives the error.",
         {{"/, /rounds?course=ID&from=DATE&to=DATE",
           "The kept rounds, filtered by course and by the day of play."},
          {"/rounds/ID", "One round, as the report shows it."},
          {"/stats?course=ID&last=N",
           "Totals, the total strokes of each round over time, the average first shot per "
           "hole, and the per-hole table."},
          {"/api/rounds?course=ID&from=DATE&to=DATE",
           "{\"zone\": ..., \"rounds\": [...]}, each row as zentrav rounds --json gives it."},
          {"/api/rounds/ID", "The round as zentrav rounds show ID --json gives it."},
          {"/api/stats?course=ID&last=N", "As zentrav stats --json, without \"store\"."},
          {"Errors",
           "JSON with their status, as below: 400 a parameter that is not one, 401 a missing "
           "or wrong access token, 403 a Host that names neither the listen address nor "
           "localhost, 404 anything but the paths above, 405 a method other than GET and "
           "HEAD, 411 a body of undeclared length, 413 a body over 64 KiB, 414 a path over "
           "8 KiB, 503 a store that cannot be read (one that another program holds locked, "
           "within 3 s; one of an older schema, which serve never migrates: a zentrav sync "
           "brings it up to date)."},
          {"Limits",
           "A client has 5 s from its connection, or from its last answer on a kept "
           "connection, to send its whole request and may leave its answer unread no "
           "longer; of the connections of one address waiting for a request for over 0.1 s "
           "(a new one, or one kept after an answer), at most 64 are kept (the oldest give "
           "way to a new one). A connection carries up to 1000 requests without a body. A "
           "page built for the store's state is kept until a commit changes it."}},
         "$ curl -s 'http://127.0.0.1:8765/api/rounds?from=2024-02-30'\n"
         "{\n"
         "  \"error\": {\n"
         "    \"status\": 400,\n"
         "    \"message\": \"from: 2024-02-30 is not a day of the calendar; give a date "
         "such as 2024-05-01\"\n"
         "  }\n"
         "}"},
        {"courses",
         "COURSE FILES",
         "zentrav courses import FILE keeps a course: a JSON object with the course id the "
         "device records, an optional name, and its holes with their pars and, where known, "
         "the tee and green as [latitude, longitude]. A file with bad JSON, an unknown field, "
         "a value of the wrong kind or an impossible one (a par outside 2 to 7, a hole "
         "outside 1 to 18 or given twice, a place off the earth) is refused with its line "
         "and the reason, and nothing of it is kept. Importing a course again replaces it.",
         {},
         "{\n"
         "  \"course\": 1001,\n"
         "  \"name\": \"Seaside Links\",\n"
         "  \"holes\": [\n"
         "    {\"hole\": 1, \"par\": 4, \"tee\": [36.5686, -121.9496], \"green\": [36.5716, "
         "-121.9490]},\n"
         "    {\"hole\": 2, \"par\": 3}\n"
         "  ]\n"
         "}"},
    };
    return kTopics;
}

} // namespace

std::vector<const ManualTopic *> TopicsOf(const std::string &command) {
    std::vector<const ManualTopic *> topics;
    for (const ManualTopic &topic : AllTopics()) {
        if (command == topic.command) {
            topics.push_back(&topic);
        }
    }
    return topics;
}

const ManualSections *SectionsOf(const std::string &command) {
    for (const ManualSections &sections : AllSections()) {
        if (command == sections.command) {
            return &sections;
        }
    }
    return nullptr;
}

const std::vector<KindName> &ReplyKinds() {
    static const std::vector<KindName> kKinds = {
        {ZENTRAV_KIND_CHECKED, "checked sentence reply (the default)"},
        {ZENTRAV_KIND_CHECKED_FIRST, "checked sentences; a handler's result ends it"},
        {ZENTRAV_KIND_STREAM, "unchecked sentences until idle"},
        {ZENTRAV_KIND_ECHO, "exactly the expected echo"},
        {ZENTRAV_KIND_ECHO_THEN_PURGE, "echo, then purge and succeed"},
        {ZENTRAV_KIND_ACK_ONLY, "checked; only an acknowledgement ends it"},
        {ZENTRAV_KIND_DRAIN, "pause 2000 ms, drop what came, succeed"},
        {ZENTRAV_KIND_ACK_THEN_PURGE, "answer or acknowledgement, then purge"},
        {ZENTRAV_KIND_LISTEN, "send nothing, listen"},
        {ZENTRAV_KIND_LISTEN | ZENTRAV_KIND_VALID_FIX, "listen for an RMC sentence with a fix"},
        {ZENTRAV_KIND_BYTE_COUNT, "exactly the expected number of bytes"},
    };
    return kKinds;
}

} // namespace zentrav
