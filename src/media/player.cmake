# The player host draws into a widget and shows the engine's message boxes.
target_link_libraries(zunvo_media PUBLIC Qt6::Widgets)
