print("source wins")
