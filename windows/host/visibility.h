// Which parts of the Windows windows behind X windows other Windows windows cover.
#pragma once

// Forgets the cached unobscured region of the last Windows window asked about.
void InvalidateVisibleRegionCache();
