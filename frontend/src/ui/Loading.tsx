// The quiet placeholders shown while the first refresh is on its way.
export function LoadingRow({ columns, text }: { columns: number; text: string }) {
  return (
    <tr>
      <td colSpan={columns} className="empty-row loading-text" aria-busy="true">
        {text}
      </td>
    </tr>
  );
}

export function LoadingCard({ text }: { text: string }) {
  return (
    <div className="card loading-card loading-text" aria-busy="true">
      {text}
    </div>
  );
}
