Y = "leaf"
