// Keeps the resource library non-empty until pictures are added.
