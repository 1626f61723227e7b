# Data-aware widgets, masked entry and the date box.
list(APPEND QRVFW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/calendar_popup.cpp ${CMAKE_CURRENT_LIST_DIR}/calendar_popup.h
  ${CMAKE_CURRENT_LIST_DIR}/date_edit_plus.cpp ${CMAKE_CURRENT_LIST_DIR}/date_edit_plus.h
  ${CMAKE_CURRENT_LIST_DIR}/db_edit.cpp ${CMAKE_CURRENT_LIST_DIR}/db_edit.h
  ${CMAKE_CURRENT_LIST_DIR}/db_grid.cpp ${CMAKE_CURRENT_LIST_DIR}/db_grid.h
  ${CMAKE_CURRENT_LIST_DIR}/db_navigator.cpp ${CMAKE_CURRENT_LIST_DIR}/db_navigator.h
  ${CMAKE_CURRENT_LIST_DIR}/db_rich_edit.cpp ${CMAKE_CURRENT_LIST_DIR}/db_rich_edit.h
  ${CMAKE_CURRENT_LIST_DIR}/db_text.cpp ${CMAKE_CURRENT_LIST_DIR}/db_text.h
  ${CMAKE_CURRENT_LIST_DIR}/field_data_link.cpp ${CMAKE_CURRENT_LIST_DIR}/field_data_link.h
  ${CMAKE_CURRENT_LIST_DIR}/grid_column.cpp ${CMAKE_CURRENT_LIST_DIR}/grid_column.h
  ${CMAKE_CURRENT_LIST_DIR}/masked_text.cpp ${CMAKE_CURRENT_LIST_DIR}/masked_text.h
)
