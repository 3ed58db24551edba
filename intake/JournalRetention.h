#pragma once

// What retention deletes. A row some forwarding sink has not confirmed stays, however old.
inline constexpr char kDeleteBefore[] =
    "DELETE FROM event_rows WHERE received_ms < ?1 AND id <= "
    "(SELECT COALESCE(MIN(confirmed_id), 9223372036854775807) FROM forward_cursors)";
inline constexpr char kDeleteHeartbeatsBefore[] =
    "DELETE FROM event_rows WHERE kind = 2 AND received_ms < ?1 AND id <= "
    "(SELECT COALESCE(MIN(confirmed_id), 9223372036854775807) FROM forward_cursors)";
