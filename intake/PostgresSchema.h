#pragma once

#include <span>

// The statements that make the PostgreSQL table `miravel_events`, its indexes and the view
// `miravel_terminal_status` (or bring a table of the older form up to them), in the order the sink runs them
// when it connects; each runs on its own. The site's own tools and the dashboard read what they make.
std::span<const char* const> postgresSchema();
