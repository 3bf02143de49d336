/*
 * Maps call records to and from the history's tables. CallRowWriter prepares its statements once
 * and, for each record, upserts the calls row by key, takes back its id, then deletes and
 * reinserts that id's files, measures and checks, all in one transaction that is rolled back on
 * any throw. CallRowReader lists calls rows by started_at then id up to a limit and builds each
 * through FromRow; children are added only by ReadChildren. Begin and End bracket reads in one
 * transaction.
 */
#include "app/history/call_rows.h"

#include "platform/error.h"

namespace history {

namespace {

// The column order is the index order FromRow reads: 0 is id, and 17 to 20 are the nullable media
// figures.
constexpr const char* kColumns =
    "id, key, line_device, line_name, direction, far_number, far_name, number_withheld, name_withheld, dialled, "
    "started_at, connected_at, ended_at, final_state, disconnect_mode, digits_received, digits_sent, packets_received, "
    "packets_lost, jitter_ms, round_trip_ms";

std::string Listing(const char* order) {
  // The order applies to id too, so calls started in the same millisecond come in order of first
  // saving. ?1 is the limit; SQLite treats a negative limit such as -1 as no limit.
  return std::string("SELECT ") + kColumns + " FROM calls ORDER BY started_at " + order + ", id " + order + " LIMIT ?1";
}

// Any direction but Outgoing is stored as "incoming"; FromRow likewise reads any text but
// "outgoing" back as Incoming.
const char* DirectionName(Direction direction) { return direction == Direction::Outgoing ? "outgoing" : "incoming"; }

StoredCall FromRow(const SqliteStatement& row) {
  StoredCall call;
  call.id = row.Int(0);
  CallRecord& r = call.record;
  r.key = row.Text(1);
  r.lineDevice = static_cast<unsigned>(row.Int(2));
  r.lineName = row.Text(3);
  r.direction = row.Text(4) == "outgoing" ? Direction::Outgoing : Direction::Incoming;
  r.farNumber = row.Text(5);
  r.farName = row.Text(6);
  r.numberWithheld = row.Int(7) != 0;
  r.nameWithheld = row.Int(8) != 0;
  r.dialled = row.Text(9);
  r.startedAt = row.Int(10);
  r.connectedAt = row.Int(11);
  r.endedAt = row.Int(12);
  r.finalState = row.Text(13);
  r.disconnectMode = row.Text(14);
  r.digitsReceived = row.Text(15);
  r.digitsSent = row.Text(16);
  // A NULL column leaves that figure unset, as Write binds NULL for an unset one.
  if (!row.IsNull(17)) r.quality.packetsReceived = row.Int(17);
  if (!row.IsNull(18)) r.quality.packetsLost = row.Int(18);
  if (!row.IsNull(19)) r.quality.jitterMs = row.Real(19);
  if (!row.IsNull(20)) r.quality.roundTripMs = row.Real(20);
  return call;
}

}  // namespace

// The upsert updates in place on a duplicate key, so the row keeps its id (its place in the order
// of saving); RETURNING id yields that id whether the row was inserted or updated.
CallRowWriter::CallRowWriter(SqliteDb& db)
    : db_(db),
      upsert_(db,
              "INSERT INTO calls (key, line_device, line_name, direction, far_number, far_name, number_withheld, "
              "name_withheld, dialled, started_at, connected_at, ended_at, final_state, disconnect_mode, "
              "digits_received, digits_sent, packets_received, packets_lost, jitter_ms, round_trip_ms) VALUES (?1, ?2, "
              "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) ON CONFLICT (key) "
              "DO UPDATE SET line_device = ?2, line_name = ?3, direction = ?4, far_number = ?5, far_name = ?6, "
              "number_withheld = ?7, name_withheld = ?8, dialled = ?9, started_at = ?10, connected_at = ?11, "
              "ended_at = ?12, final_state = ?13, disconnect_mode = ?14, digits_received = ?15, digits_sent = ?16, "
              "packets_received = ?17, packets_lost = ?18, jitter_ms = ?19, round_trip_ms = ?20 RETURNING id"),
      dropFiles_(db, "DELETE FROM call_files WHERE call_id = ?1"),
      addFile_(db,
               "INSERT INTO call_files (call_id, kind, position, path, seconds, ok) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
      dropMeasures_(db, "DELETE FROM call_measures WHERE call_id = ?1"),
      addMeasure_(db, "INSERT INTO call_measures (call_id, position, name, json) VALUES (?1, ?2, ?3, ?4)"),
      dropChecks_(db, "DELETE FROM call_checks WHERE call_id = ?1"),
      addCheck_(db,
                "INSERT INTO call_checks (call_id, position, kind, reference, passed, figures, misses, checked_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)") {}

void CallRowWriter::Write(const CallRecord& r) {
  // IMMEDIATE takes the write lock at once, so the row and its children are committed together or
  // not at all.
  db_.Exec("BEGIN IMMEDIATE");
  try {
    upsert_.Reset();
    upsert_.Bind(1, r.key);
    upsert_.Bind(2, static_cast<std::int64_t>(r.lineDevice));
    upsert_.Bind(3, r.lineName);
    upsert_.Bind(4, DirectionName(r.direction));
    upsert_.Bind(5, r.farNumber);
    upsert_.Bind(6, r.farName);
    // Flags are stored as 0 or 1; FromRow reads any nonzero value as true.
    upsert_.Bind(7, std::int64_t{r.numberWithheld});
    upsert_.Bind(8, std::int64_t{r.nameWithheld});
    upsert_.Bind(9, r.dialled);
    upsert_.Bind(10, r.startedAt);
    upsert_.Bind(11, r.connectedAt);
    upsert_.Bind(12, r.endedAt);
    upsert_.Bind(13, r.finalState);
    upsert_.Bind(14, r.disconnectMode);
    upsert_.Bind(15, r.digitsReceived);
    upsert_.Bind(16, r.digitsSent);
    // Generic lambda: each optional figure is bound by value when set, else as NULL.
    const auto bindOptional = [this](int index, const auto& value) {
      if (value)
        upsert_.Bind(index, *value);
      else
        upsert_.BindNull(index);
    };
    bindOptional(17, r.quality.packetsReceived);
    bindOptional(18, r.quality.packetsLost);
    bindOptional(19, r.quality.jitterMs);
    bindOptional(20, r.quality.roundTripMs);
    // The upsert returns one row; without it nothing was written, and the throw rolls the
    // transaction back.
    if (!upsert_.Step()) throw platform::Error("the call's row was not written");
    const std::int64_t id = upsert_.Int(0);
    // Reset once the id is read, so the statement is finished before the child statements run in
    // the same transaction.
    upsert_.Reset();

    // Children are replaced wholesale: a record saved again with fewer files, say, leaves none of
    // the old rows behind.
    for (SqliteStatement* drop : {&dropFiles_, &dropMeasures_, &dropChecks_}) {
      drop->Reset();
      drop->Bind(1, id);
      drop->Step();
    }
    // Position restarts at 0 for each kind; since kind is in the table's key, played and recorded
    // files each number 0, 1, 2.
    auto addFiles = [&](const std::vector<CallFile>& files, const char* kind) {
      std::int64_t position = 0;
      for (const CallFile& file : files) {
        addFile_.Reset();
        addFile_.Bind(1, id);
        addFile_.Bind(2, kind);
        addFile_.Bind(3, position++);
        addFile_.Bind(4, file.path);
        addFile_.Bind(5, file.seconds);
        addFile_.Bind(6, std::int64_t{file.ok});
        addFile_.Step();
      }
    };
    addFiles(r.played, "played");
    addFiles(r.recorded, "recorded");
    std::int64_t position = 0;
    for (const CallRecord::Measure& measure : r.measures) {
      addMeasure_.Reset();
      addMeasure_.Bind(1, id);
      addMeasure_.Bind(2, position++);
      addMeasure_.Bind(3, measure.name);
      addMeasure_.Bind(4, measure.json);
      addMeasure_.Step();
    }
    // Checks number from 0 again, independent of the measures.
    position = 0;
    for (const CallRecord::Check& check : r.checks) {
      addCheck_.Reset();
      addCheck_.Bind(1, id);
      addCheck_.Bind(2, position++);
      addCheck_.Bind(3, check.kind);
      addCheck_.Bind(4, check.reference);
      addCheck_.Bind(5, std::int64_t{check.passed});
      addCheck_.Bind(6, check.figures);
      addCheck_.Bind(7, check.misses);
      addCheck_.Bind(8, check.at);
      addCheck_.Step();
    }
    db_.Exec("COMMIT");
  } catch (...) {
    upsert_.Reset();
    db_.Rollback();
    throw;
  }
}

CallRowReader::CallRowReader(SqliteDb& db)
    : db_(db),
      newest_(db, Listing("DESC").c_str()),
      oldest_(db, Listing("ASC").c_str()),
      files_(db, "SELECT kind, path, seconds, ok FROM call_files WHERE call_id = ?1 ORDER BY kind, position"),
      measures_(db, "SELECT name, json FROM call_measures WHERE call_id = ?1 ORDER BY position"),
      checks_(db,
              "SELECT kind, reference, passed, figures, misses, checked_at FROM call_checks WHERE call_id = ?1 "
              "ORDER BY position"),
      idOf_(db, "SELECT id FROM calls WHERE key = ?1") {}

// The listing is reset on every exit, whether take stopped it early or something threw, so no
// statement is left partway through its rows.
void CallRowReader::Each(bool newestFirst, std::int64_t limit, const std::function<bool(StoredCall&&)>& take) {
  SqliteStatement& listing = newestFirst ? newest_ : oldest_;
  listing.Reset();
  listing.Bind(1, limit);
  try {
    while (listing.Step()) {
      // Returning false from take stops the listing before the limit.
      if (!take(FromRow(listing))) break;
    }
  } catch (...) {
    listing.Reset();
    throw;
  }
  listing.Reset();
}

// Appends to the record's vectors rather than replacing them.
void CallRowReader::ReadChildren(StoredCall& call) {
  files_.Reset();
  files_.Bind(1, call.id);
  while (files_.Step()) {
    // Columns are kind, path, seconds, ok; "recorded" goes to recorded and any other kind to
    // played. Rows arrive by kind then position, so each vector keeps its saved order.
    CallFile file{files_.Text(1), files_.Real(2), files_.Int(3) != 0};
    (files_.Text(0) == "recorded" ? call.record.recorded : call.record.played).push_back(std::move(file));
  }
  measures_.Reset();
  measures_.Bind(1, call.id);
  while (measures_.Step()) call.record.measures.push_back({measures_.Text(0), measures_.Text(1)});
  checks_.Reset();
  checks_.Bind(1, call.id);
  while (checks_.Step())
    call.record.checks.push_back(
        {checks_.Text(0), checks_.Text(1), checks_.Int(2) != 0, checks_.Text(3), checks_.Text(4), checks_.Int(5)});
}

// Empty when no row has the key; reset afterwards so the statement does not stay partway through.
std::optional<std::int64_t> CallRowReader::IdOf(const std::string& key) {
  idOf_.Reset();
  idOf_.Bind(1, key);
  std::optional<std::int64_t> id;
  if (idOf_.Step()) id = idOf_.Int(0);
  idOf_.Reset();
  return id;
}

void CallRowReader::Begin() { db_.Exec("BEGIN"); }
// Rolls back rather than commits: the snapshot only read, and a rollback ends it in any state;
// noexcept so it may run in a destructor.
void CallRowReader::End() noexcept { db_.Rollback(); }

}  // namespace history
