# Where the set-up scripts keep what they fetch and build, as they compute it: $KESTOVA_CACHE,
# else kestova-launcher in the user's cache directory.
if(DEFINED ENV{KESTOVA_CACHE})
  set(KESTOVA_CACHE_DIR "$ENV{KESTOVA_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(KESTOVA_CACHE_DIR "$ENV{XDG_CACHE_HOME}/kestova-launcher")
else()
  set(KESTOVA_CACHE_DIR "$ENV{HOME}/.cache/kestova-launcher")
endif()
