tunvira_fuzz(tree_text LIBS tv_core Qt6::Core)
