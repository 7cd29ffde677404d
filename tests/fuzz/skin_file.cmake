tunvira_fuzz(skin_file LIBS tv_skin)
