# libqrvfw: services, components, dialogs, guard, session/application objects and base screens.
set(_fw ${CMAKE_CURRENT_LIST_DIR})
list(APPEND QRVFW_SOURCES
  ${_fw}/abort.cpp ${_fw}/abort.h
  ${_fw}/guard.cpp ${_fw}/guard.h
  ${_fw}/message_hook.cpp ${_fw}/message_hook.h
  ${_fw}/messages.cpp ${_fw}/messages.h
  ${_fw}/session.cpp ${_fw}/session.h
  ${_fw}/settings.cpp ${_fw}/settings.h
  ${_fw}/services.cpp ${_fw}/services.h
  ${_fw}/option_list.cpp ${_fw}/option_list.h
  ${_fw}/form_events.h
  ${_fw}/application.cpp ${_fw}/application.h
  ${_fw}/form.cpp ${_fw}/form.h
  ${_fw}/modal_form.cpp ${_fw}/modal_form.h
  ${_fw}/busy_indicator.cpp ${_fw}/busy_indicator.h
  ${_fw}/busy_scope.cpp ${_fw}/busy_scope.h
  ${_fw}/responsive_call.cpp ${_fw}/responsive_call.h
  ${_fw}/net_connection.cpp ${_fw}/net_connection.h ${_fw}/remote_server.h
  ${_fw}/dtm_db_geral.cpp ${_fw}/dtm_db_geral.h
  ${_fw}/adoib_query.cpp ${_fw}/adoib_query.h
  ${_fw}/glyphs.cpp ${_fw}/glyphs.h
  ${_fw}/button_flat.cpp ${_fw}/button_flat.h
  ${_fw}/btn_pesquisa.cpp ${_fw}/btn_pesquisa.h
  ${_fw}/radio_button.cpp ${_fw}/radio_button.h
  ${_fw}/tab_sheet.cpp ${_fw}/tab_sheet.h
  ${_fw}/page_control.cpp ${_fw}/page_control.h
  ${_fw}/cell_text.cpp ${_fw}/cell_text.h
  ${_fw}/data_set_model.cpp ${_fw}/data_set_model.h
  ${_fw}/lookup_dialog.cpp ${_fw}/lookup_dialog.h
  ${_fw}/search_dialog.cpp ${_fw}/search_dialog.h
  ${_fw}/lookup.cpp ${_fw}/lookup.h
  ${_fw}/frm_padrao_grid.cpp ${_fw}/frm_padrao_grid.h
  ${_fw}/frm_filtro_padrao.cpp ${_fw}/frm_filtro_padrao.h
)
