# The values compiled into the product: where it looks for releases, which key signs them,
# and the password of the public diagnostics account. Each is checked here so that a
# malformed value fails the configure instead of every update at run time.

set(ServerHost "updates.kestova.example" CACHE STRING
    "Host name of the release server; the base URL is ftp://<host>:21/")
set(ServerBaseUrl "" CACHE STRING
    "Whole base URL instead of ftp://<ServerHost>:21/: file:// and an absolute directory ending in /, or empty")
set(ReleasePublicKey "04fff893bd1fb68f5835bf0fc7d63f00d8952608f6f4fb4e4b1fbd1825fdf2ae" CACHE STRING
    "Ed25519 public key that signs releases, as 64 lowercase hex characters")
set(PublicAccountPassword "amber-harbor-quiet-fern" CACHE STRING
    "Password of the public diagnostics account kestova-alpha (23 ASCII letters and hyphens)")

if(NOT ServerHost MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
  message(FATAL_ERROR
    "ServerHost must be a host name of ASCII letters, digits, hyphens and dots; got '${ServerHost}'.")
endif()
# A local directory can stand in for the server (a demo, a mirror on disk). Only characters
# that need no escaping in a URL are taken.
if(ServerBaseUrl STREQUAL "")
  set(KestovaServerBaseUrl "ftp://${ServerHost}:21/")
elseif(ServerBaseUrl MATCHES "^file:///([A-Za-z]:/)?([A-Za-z0-9._~-]+/)*$")
  set(KestovaServerBaseUrl "${ServerBaseUrl}")
else()
  message(FATAL_ERROR
    "ServerBaseUrl must be empty or file:// and an absolute directory of ASCII letters, digits, '.', '_', '~' and '-' ending in '/' (file:///srv/releases/); got '${ServerBaseUrl}'.")
endif()
string(LENGTH "${ReleasePublicKey}" _key_length)
string(LENGTH "${PublicAccountPassword}" _password_length)
if(NOT ReleasePublicKey MATCHES "^[0-9a-f]+$" OR NOT _key_length EQUAL 64)
  message(FATAL_ERROR
    "ReleasePublicKey must be exactly 64 lowercase hex characters (a 32-byte Ed25519 key); got '${ReleasePublicKey}'.")
endif()
if(NOT PublicAccountPassword MATCHES "^[A-Za-z-]+$" OR NOT _password_length EQUAL 23)
  message(FATAL_ERROR
    "PublicAccountPassword must be exactly 23 ASCII letters and hyphens.")
endif()
