# The animal catalogue is compiled into the game: app/game/animals.json becomes a raw string
# literal in generated/app/game/AnimalsJson.h. Editing the JSON re-runs the configure step.
set(PAILPOP_ANIMALS_JSON ${CMAKE_CURRENT_SOURCE_DIR}/game/animals.json)
file(READ ${PAILPOP_ANIMALS_JSON} PAILPOP_ANIMALS_JSON_TEXT)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/game/AnimalsJson.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/app/game/AnimalsJson.h @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PAILPOP_ANIMALS_JSON})
