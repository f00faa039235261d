// Authorization: the MIT-MAGIC-COOKIE-1 records of the authorization file.
#pragma once

// The authorization file named by "-auth"; null when none was named.
extern const char *authorizationFile;

// Remembers the file ("-auth") whose records are loaded at each reset.
void SetAuthorizationFile(const char *fileName);
